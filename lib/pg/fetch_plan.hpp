#pragma once
// How a statement's rows are read, chosen from the size of the statement's last result.
//
// libpq either keeps a statement's whole result until the statement ends, or hands over one row
// at a time. The first costs a PGresult per statement, the second one per row: about twice the
// client's time for a small result, which the server then waits on. The whole result, though,
// sits in libpq's memory besides the rows it is copied into. So a statement is read whole only
// once its last result was known to be small; an unknown or large one is read row by row.
//
// The plan remembers a fixed number of statements (by a hash of their text), so that it never
// grows with the statements it sees; a forgotten statement is read row by row again.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvaran::pg {

enum class FetchMode { RowByRow, Whole };

class FetchPlan {
public:
    FetchMode modeFor(std::string_view sql) const;
    // After a statement's rows have all been read: the memory that libpq holds, or would hold,
    // for its whole result.
    void record(std::string_view sql, std::size_t wholeBytes);

    // The most that a whole result may take in libpq's memory.
    static constexpr std::size_t wholeLimit = 1024 * 1024;
    // About what libpq holds for a whole result that it handed over row by row: each row's
    // pointer, and each cell's length, pointer and text with its terminating NUL.
    static std::size_t wholeResultBytes(std::size_t rows, std::size_t columns, std::size_t textBytes);

private:
    static constexpr std::size_t slotCount = 1024;
    // A slot holds the hash of a statement known to be small, with its lowest bit set; 0 is empty.
    std::array<std::atomic<std::uint64_t>, slotCount> slots_{};
};

}  // namespace kelvaran::pg
