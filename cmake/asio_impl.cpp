// The one translation unit that compiles Asio (with its TLS part) and Beast, so that the others
// only parse their declarations.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
