// Where the block-sparse library writes its messages (failing pivots, unimplemented layouts):
// standard output, or a stream the calling thread names for a while, so that work spread over
// threads can hand its messages back in the order a single thread would have written them.
#ifndef OSTREL_MATVEC_MESSAGE_STREAM_H
#define OSTREL_MATVEC_MESSAGE_STREAM_H

#include <ostream>

namespace MatVec {

// The calling thread's message stream: standard output unless a CMessageCapture of this thread
// is alive.
std::ostream& MessageStream();

// Sends the library messages of the thread that makes it to os until it is destroyed; the stream
// in force before comes back then.
class CMessageCapture {
public:
  explicit CMessageCapture(std::ostream& os);
  ~CMessageCapture();
  CMessageCapture(const CMessageCapture&) = delete;
  CMessageCapture& operator=(const CMessageCapture&) = delete;

private:
  std::ostream* previous_;  // the thread's stream before, nullptr for standard output
};

}  // namespace MatVec

#endif
