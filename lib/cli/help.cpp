/*
 * Builds the text shown after a failed parse. renderFailure first follows the error's context down
 * to the command concerned, then appends blocks to one Screen: message, header, usage, options,
 * commands and footer. Without showHelpOnError only the message and the usage remain. Wrapping
 * goes through flow, which tracks the column by counting bytes.
 */
#include "lib/cli/help.hpp"

#include "lib/cli/forms.hpp"
#include "lib/text/quoted.hpp"

#include <sstream>

namespace kelvaran::cli {

namespace {

// Help texts start after the two-space indent, the form padded to this width and one space.
constexpr std::size_t formWidth = 24;
// 2 + 24 + 1 = 27, the column where help text starts and where its continuation lines are
// indented.
constexpr std::size_t helpColumn = 2 + formWidth + 1;

// Splits at any whitespace, so line breaks and repeated spaces in a help text do not survive.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) out.push_back(std::move(word));
    return out;
}

// Appends `pieces` joined by single spaces, starting at `column` of the current line and
// breaking between pieces where a line would pass `width`; later lines start at `indent`.
void flow(std::string& out, const std::vector<std::string>& pieces, std::size_t column, std::size_t indent,
          std::size_t width) {
    bool lineStart = true;
    for (const std::string& piece : pieces) {
        // The 1 is the joining space; a line may end exactly at width. The first piece on a line
        // is never moved, so one that is too long overflows instead of looping or being cut.
        if (!lineStart && column + 1 + piece.size() > width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += piece;
        column += piece.size();
        lineStart = false;
    }
}

// Collects the screen in one string. block() hands out a reference to that string, not to a
// separate part, so a block must be complete before the next one is started.
class Screen {
public:
    Screen(const ParserPrefs& prefs) : width_(static_cast<std::size_t>(prefs.columns)) {}

    // Starts a new block, separated from the one before by an empty line.
    std::string& block() {
        if (!text_.empty()) text_ += "\n\n";
        return text_;
    }

    void paragraph(std::string& out, std::string_view text, std::size_t indent) {
        out.append(indent, ' ');
        flow(out, words(text), indent, indent, width_);
    }

    void row(std::string& out, const std::string& form, std::vector<std::string> help) {
        out += "  " + form;
        // A form of exactly 24 characters still shares its line with the help, one space apart; a
        // longer one pushes the help to the next line.
        if (form.size() > formWidth) {
            out += '\n';
            out.append(helpColumn, ' ');
        } else {
            out.append(formWidth - form.size() + 1, ' ');
        }
        flow(out, help, helpColumn, helpColumn, width_);
    }

    std::size_t width() const { return width_; }
    std::string finish() { return text_ + "\n"; }

private:
    std::size_t width_;
    std::string text_;
};

}  // namespace

std::string renderFailure(const ParserPrefs& prefs, const ParserInfo& info, std::string_view programName,
                          const ParseError& error) {
    // Find the level whose help accompanies the failure.
    const Parser* parser = &info.parser;
    std::string_view description = info.description;
    std::string usage = "Usage: " + std::string(programName);
    // Each name selects a command of the level reached so far, so context {"a", "b"} under "tool"
    // yields "Usage: tool a b". A name that matches nothing leaves the level unchanged.
    for (const std::string& name : error.context) {
        for (const Command& command : parser->commands) {
            if (command.name != name) continue;
            parser = &command.parser;
            description = command.description;
            usage += " " + name;
            // parser now points at the inner level while the loop still walks the outer list, so
            // the search ends here.
            break;
        }
    }
    bool topLevel = error.context.empty();
    bool full = prefs.showHelpOnError;

    Screen screen(prefs);
    // A value-taking option with nothing after it fails with an empty message; the screen then
    // starts at the next block.
    if (!error.message.empty()) screen.block() += error.message;
    if (full && topLevel && !info.header.empty()) screen.paragraph(screen.block(), info.header, 0);

    // Usage: the items of the brief form, lines after the first aligned under its first item.
    std::string& usageBlock = screen.block();
    usageBlock += usage;
    std::vector<std::string> brief = briefForms(*parser);
    if (!brief.empty()) {
        usageBlock += ' ';
        // "Usage: tool" is 11 characters, so the items start, and later lines align, at column 12.
        flow(usageBlock, brief, usage.size() + 1, usage.size() + 1, screen.width());
    }
    if (full && !description.empty()) {
        // A single newline keeps the description in the usage block, directly under the usage
        // line.
        usageBlock += '\n';
        screen.paragraph(usageBlock, description, 2);
    }
    if (!full) return screen.finish();

    // Points into the parser's own items. Collecting them first lets the heading be left out when
    // no item has help.
    std::vector<const Item*> described;
    for (const Item& item : parser->items) {
        const auto* option = std::get_if<Option>(&item);
        const auto* argument = std::get_if<Argument>(&item);
        if ((option && !option->help.empty()) || (argument && !argument->help.empty())) described.push_back(&item);
    }
    if (!described.empty()) {
        std::string& section = screen.block();
        section += "Available options:";
        for (const Item* item : described) {
            std::vector<std::string> help;
            std::optional<std::string> fallback;
            if (const auto* option = std::get_if<Option>(item)) {
                help = words(option->help);
                fallback = option->defaultValue;
            } else {
                help = words(std::get<Argument>(*item).help);
            }
            if (fallback) {
                // Two pieces, so a line may break before the value, while the quoted value stays
                // whole even if it contains spaces.
                help.push_back("(default:");
                help.push_back(text::quotedLiteral(*fallback) + ")");
            }
            section += '\n';
            screen.row(section, fullForm(*item), std::move(help));
        }
    }
    if (!parser->commands.empty()) {
        std::string& section = screen.block();
        section += "Available commands:";
        for (const Command& command : parser->commands) {
            section += '\n';
            screen.row(section, command.name, words(command.description));
        }
    }
    // The footer, like the header, belongs to the top level and is left out for a command's
    // failure.
    if (topLevel && !info.footer.empty()) screen.paragraph(screen.block(), info.footer, 0);
    return screen.finish();
}

}  // namespace kelvaran::cli
