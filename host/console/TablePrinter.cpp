#include "host/console/TablePrinter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace host {
namespace {

// A terminal that does not say how wide it is.
constexpr std::size_t kTerminalWidth = 100;

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first `width` characters of the text, as bytes.
std::size_t BytesOf(const std::string& text, std::size_t width) {
    std::size_t end = 0;
    for (std::size_t kept = 0; end < text.size() && kept < width; ++kept) {
        ++end;
        while (end < text.size() && IsContinuation(text[end])) ++end;
    }
    return end;
}

// The text cut to `width` characters from its start: '~' and its last width - 1 characters.
std::string KeepEnd(const std::string& text, std::size_t chars, std::size_t width) {
    const std::size_t start = BytesOf(text, chars - (width > 0 ? width - 1 : 0));
    return width > 0 ? "~" + text.substr(start) : std::string();
}

// The text cut to `width` characters, '~' where it was cut, and padded.
std::string Fit(const std::string& text, std::size_t width, TablePrinter::Align align,
                TablePrinter::Keep keep) {
    std::string cell = text;
    std::size_t chars = TablePrinter::Width(cell);
    if (chars > width && keep == TablePrinter::Keep::End) {
        cell = KeepEnd(cell, chars, width);
        chars = width;
    } else if (chars > width) {
        // Keep width - 1 characters, then the mark.
        cell.resize(BytesOf(cell, width > 0 ? width - 1 : 0));
        if (width > 0)
            cell += '~';
        chars = width;
    }
    const std::string pad(width - chars, ' ');
    return align == TablePrinter::Align::Right ? pad + cell : cell + pad;
}

// The text in lines of at most `width` characters, broken at its spaces; a word longer than the
// width is broken at it.
std::vector<std::string> BrokenAtWords(const std::string& text, std::size_t width) {
    if (width == 0 || TablePrinter::Width(text) <= width)
        return {text};
    std::vector<std::string> lines(1);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty())
            continue;
        const std::size_t used = TablePrinter::Width(lines.back());
        if (used > 0 && used + 1 + TablePrinter::Width(word) <= width) {
            lines.back() += " " + word;
            continue;
        }
        if (used > 0)
            lines.emplace_back();
        while (TablePrinter::Width(word) > width) {
            const std::size_t bytes = BytesOf(word, width);
            lines.back() = word.substr(0, bytes);
            lines.emplace_back();
            word.erase(0, bytes);
        }
        lines.back() = word;
    }
    return lines;
}

}  // namespace

TablePrinter::TablePrinter() : m_width(StdoutWidth()) {}

TablePrinter::TablePrinter(std::size_t width) : m_width(width) {}

std::size_t TablePrinter::StdoutWidth() {
    if (::isatty(STDOUT_FILENO) != 1)
        return 0;
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return kTerminalWidth;
}

TablePrinter& TablePrinter::Column(std::string header, Align align, std::size_t minWidth,
                                   Keep keep) {
    const std::size_t least = std::max(minWidth, Width(header));
    m_columns.push_back({std::move(header), align, least, keep});
    return *this;
}

void TablePrinter::Row(std::vector<std::string> cells) {
    cells.resize(m_columns.size());
    m_rows.push_back(std::move(cells));
}

std::size_t TablePrinter::Width(const std::string& text) {
    std::size_t chars = 0;
    for (char c : text) chars += IsContinuation(c) ? 0 : 1;
    return chars;
}

std::vector<std::size_t> TablePrinter::Widths() const {
    std::vector<std::size_t> widths;
    for (const ColumnSpec& c : m_columns) widths.push_back(Width(c.header));
    for (const auto& row : m_rows) {
        for (std::size_t i = 0; i < widths.size(); ++i)
            widths[i] = std::max(widths[i], Width(row[i]));
    }
    if (widths.empty() || m_width == 0)
        return widths;
    std::size_t total = 2 * (widths.size() - 1);
    for (std::size_t w : widths) total += w;
    // Narrow the widest column that may still give, one character at a time.
    while (total > m_width) {
        std::size_t widest = widths.size();
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (widths[i] > m_columns[i].minWidth &&
                (widest == widths.size() || widths[i] > widths[widest]))
                widest = i;
        }
        if (widest == widths.size())
            break;  // every column is at its least width
        --widths[widest];
        --total;
    }
    return widths;
}

void TablePrinter::Print(std::ostream& out) const {
    const std::vector<std::size_t> widths = Widths();
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (i > 0)
                text += "  ";
            text += Fit(cells[i], widths[i], m_columns[i].align, m_columns[i].keep);
        }
        text.erase(text.find_last_not_of(' ') + 1);
        out << text << '\n';
    };
    // A row's lines: the cells of its Words columns broken to their width, the other cells on
    // its first line.
    auto row = [&](const std::vector<std::string>& cells) {
        std::vector<std::vector<std::string>> parts(cells.size());
        std::size_t count = 1;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            parts[i] = m_columns[i].keep == Keep::Words && m_width != 0
                           ? BrokenAtWords(cells[i], widths[i])
                           : std::vector<std::string>{cells[i]};
            count = std::max(count, parts[i].size());
        }
        for (std::size_t n = 0; n < count; ++n) {
            std::vector<std::string> lineCells;
            for (const auto& part : parts) lineCells.push_back(n < part.size() ? part[n] : "");
            line(lineCells);
        }
    };
    std::vector<std::string> header;
    for (const ColumnSpec& c : m_columns) header.push_back(c.header);
    line(header);
    for (const auto& cells : m_rows) row(cells);
}

}  // namespace host
