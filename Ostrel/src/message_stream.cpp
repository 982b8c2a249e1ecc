#include "ostrel/matvec/message_stream.h"

#include <iostream>

namespace MatVec {

namespace {

// The calling thread's capture stream; nullptr while none is alive.
thread_local std::ostream* tl_stream = nullptr;

}  // namespace

std::ostream& MessageStream() { return tl_stream != nullptr ? *tl_stream : std::cout; }

CMessageCapture::CMessageCapture(std::ostream& os) : previous_(tl_stream) { tl_stream = &os; }

CMessageCapture::~CMessageCapture() { tl_stream = previous_; }

}  // namespace MatVec
