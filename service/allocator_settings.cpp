// Settings of the executable's allocator, jemalloc, which reads this variable when the process
// starts. Memory freed after a large answer (the view of a report of a million rows takes a few
// hundred MB for a moment) goes back to the system within about a second, by jemalloc's own
// background thread, instead of staying with the thread that freed it as under glibc's
// per-thread arenas. Four arenas, each thread with its cache in front, leave little memory
// scattered over idle arenas (64, the default here, kept about 100 MB after many large views) and
// measured as fast as more.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "narenas:4,background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}
