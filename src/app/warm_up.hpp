#pragma once
// What the first calls would otherwise wait for, done beside the start on the blocking pool:
// the Secret Service's connection and session (the page reads its keys as it starts), and for
// the first dictation the HTTP client (the TLS library, the pool, its thread) and the desktop's
// proxy settings. Opens no connection to any provider; a failure only loses the head start.
namespace quillwave {

void warm_up_services();

}  // namespace quillwave
