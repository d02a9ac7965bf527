//===-- What ends the program when an exception has nowhere to go ---------===//
//
// The C++ library's default handler prints the escaping exception's type,
// which links in a symbol demangler and a printf: well over a third of the
// Windows executable. The runtime throws one type and catches it in start(),
// so that message would have nothing to tell; ending at once is enough.
// Defining the library's documented default handler is what keeps its own out
// of the link; like the allocation functions, it is linked as an object so
// that it comes before the library.
//
#include <cstdlib>
#include <exception>

void __gnu_cxx::__verbose_terminate_handler() {
  std::abort();
}
