#pragma once
// How a statement's rows are read, chosen from the size of the statement's last result.
//
// libpq either keeps a statement's whole result until the statement ends, or hands over one row
// at a time. The first costs a PGresult per statement, the second one per row: about twice the
// client's time for a small result, which the server then waits on. The whole result, though,
// sits in libpq's memory besides the rows it is copied into. So a statement is read whole only
// once its last result was known to be small; an unknown or large one is read row by row.
//
// A result's size is measured alike however it was read (wholeResultBytes, from its rows, columns
// and text bytes), and a margin lies between the size at which a statement starts being read
// whole and the size at which it goes back to row by row, so that a statement whose result is
// near the limit does not change its mode from run to run.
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
    // for its whole result (wholeResultBytes). At most wholeLimit: the statement is read whole
    // from now on. Above rowByRowLimit: it is read row by row. In between, it keeps its mode.
    void record(std::string_view sql, std::size_t wholeBytes);

    // The size up to which a statement's result is read whole next time.
    static constexpr std::size_t wholeLimit = 1024 * 1024;
    // The size above which a statement read whole goes back to row by row.
    static constexpr std::size_t rowByRowLimit = wholeLimit + wholeLimit / 4;

    // About what libpq holds for a whole result of `rows` rows of `columns` cells whose texts
    // come to `textBytes`, by the way libpq lays a result out: its own record and first block,
    // an array of row pointers that doubles from 128 as it grows, then blocks of 2 KiB holding
    // each row's cell lengths and pointers (8-aligned) and each cell's text with its NUL; a
    // text of 1 KiB or more gets memory of its own. A block's end stays unused when the next
    // piece does not fit there: about half the largest usual piece.
    static std::size_t wholeResultBytes(std::size_t rows, std::size_t columns, std::size_t textBytes);

private:
    static constexpr std::size_t slotCount = 1024;
    // A slot holds the hash of a statement known to be small, with its lowest bit set; 0 is empty.
    std::array<std::atomic<std::uint64_t>, slotCount> slots_{};
};

}  // namespace kelvaran::pg
