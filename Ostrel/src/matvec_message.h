// Messages of layout combinations the block-sparse library does not implement.
#ifndef OSTREL_SRC_MATVEC_MESSAGE_H
#define OSTREL_SRC_MATVEC_MESSAGE_H

#include <cstdlib>
#include <iostream>

#include "ostrel/matvec/message_stream.h"

namespace MatVec {

// Writes msg as one line of the calling thread's message stream.
inline void PrintNotImplemented(const char* msg) { MessageStream() << msg << std::endl; }

// Writes msg, flushed so that it reaches the terminal, and stops the program.
[[noreturn]] inline void AbortNotImplemented(const char* msg) {
  std::cout << msg << std::endl;
  std::abort();
}

}  // namespace MatVec

#endif
