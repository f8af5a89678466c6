#pragma once

namespace Velkor::Http {

class TransportLoop;

// The process's one transport loop, made at its first request. A child forked after
// that gets a loop of its own at its first request (the parent's thread did not come
// along); the parent's is left untouched there.
//
// At exit, the loop's requests in flight are given until their timeout to end, then
// stopped, before the TLS library is torn down. Call only after libcurl's global
// initialisation: the exit wait runs before the exit handlers registered earlier.
TransportLoop &processLoop();

} // namespace Velkor::Http
