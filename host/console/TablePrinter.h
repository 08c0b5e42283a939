// Prints rows as aligned columns: each column is as wide as its widest cell, columns are two
// spaces apart, numbers may be aligned right. On a terminal the table fits its width: when it
// would pass it, the widest columns are narrowed (never below their header or the least width
// they were declared with) and a cell cut short shows '~' where it was cut, at its end, or at its
// start for a column that keeps the end of its texts (paths, whose last folders tell them
// apart). A column of texts in words (states, notes) is never cut: a cell too long for it goes
// on in the same column on the lines below, broken between its words. In a pipe or a file
// nothing is cut or broken: a script gets every cell whole on its row's line. Widths count
// characters, not bytes, so UTF-8 names stay aligned.
//
// How a command uses it:
//     host::TablePrinter table;
//     table.Column("id", host::TablePrinter::Align::Right).Column("client").Column("release");
//     for (...) table.Row({std::to_string(id), name, release});
//     table.Print(std::cout);
//
// Cells are printed as given: texts from outside (peers, the database) go through
// platform::base::PrintableText first, so that no control character reaches the terminal.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace host {

class TablePrinter {
  public:
    enum class Align { Left, Right };
    // Which part of a cut cell stays: its start (the mark at the end) or its end (a path); or,
    // for Words, all of it, on further lines broken between its words (a word longer than the
    // column, which its least width should prevent, is broken where the column ends).
    enum class Keep { Start, End, Words };

    // The width of standard output's terminal (100 when it does not say), or no limit when
    // standard output is not a terminal.
    TablePrinter();
    // A fixed width; 0 for no limit.
    explicit TablePrinter(std::size_t width);

    // Adds a column; `minWidth` is the least width it may be narrowed to (at least its header's).
    TablePrinter& Column(std::string header, Align align = Align::Left, std::size_t minWidth = 0,
                         Keep keep = Keep::Start);
    // Adds a row: missing cells are empty, cells beyond the columns are dropped.
    void Row(std::vector<std::string> cells);
    std::size_t rows() const { return m_rows.size(); }

    // The header line and every row (on several lines when a cell of a Words column is broken),
    // each within the width when the columns' least widths allow it. Trailing spaces are left
    // out.
    void Print(std::ostream& out) const;

    // The number of characters of a UTF-8 text.
    static std::size_t Width(const std::string& text);
    // What the default constructor takes: the terminal's width, or 0 (no limit) off a terminal.
    static std::size_t StdoutWidth();

  private:
    struct ColumnSpec {
        std::string header;
        Align align;
        std::size_t minWidth;
        Keep keep;
    };
    std::vector<std::size_t> Widths() const;

    std::size_t m_width;
    std::vector<ColumnSpec> m_columns;
    std::vector<std::vector<std::string>> m_rows;
};

}  // namespace host
