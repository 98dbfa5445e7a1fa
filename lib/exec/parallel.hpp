#pragma once
// Running the parts of one large piece of work at the same time on the blocking pool.

#include <cstddef>
#include <functional>

namespace kelvaran::exec {

// Runs part(0) ... part(parts - 1), each once, on the calling thread and on up to parts - 1
// threads of the blocking pool, and returns when all have ended. The calling thread takes parts
// too, so the work ends even when every blocking thread is busy (or is the caller). The first
// exception a part throws is rethrown once all have ended.
void runParts(std::size_t parts, const std::function<void(std::size_t)>& part);

}  // namespace kelvaran::exec
