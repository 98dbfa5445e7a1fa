#include "lib/cli/parser.hpp"

#include "lib/cli/forms.hpp"

#include <algorithm>
#include <stdexcept>

namespace kelvaran::cli {

std::string Option::key() const { return longName.empty() ? std::string(1, shortName) : longName; }

const std::string& Parsed::value(std::string_view key) const {
    auto found = values.find(std::string(key));
    if (found == values.end()) throw std::out_of_range("no command-line value named " + std::string(key));
    return found->second;
}

namespace {

// What the levels of one parse share: the words, the reading position and what was found.
struct Run {
    const ParserPrefs& prefs;
    bool intersperse;
    std::span<const std::string> args;
    std::size_t pos = 0;
    bool optionsEnded = false;         // a "--" was read
    std::vector<std::string> depth{};  // the commands entered so far: the context of a stray word
    Parsed parsed{};
};

using Used = std::expected<bool, ParseError>;  // whether the word at the position was taken

// Reads the words that belong to one parser (the top level or a command).
class Level {
public:
    Level(Run& run, const Parser& parser, std::vector<std::string> context, bool nested)
        : run_(run), parser_(parser), context_(std::move(context)), nested_(nested),
          given_(parser.items.size(), false) {}

    // Reads words until the end or, for a complete command, until a word it cannot use (left
    // at the position for the level above).
    std::expected<void, ParseError> read() {
        while (run_.pos < run_.args.size()) {
            const std::string& word = run_.args[run_.pos];
            Used used = use(word);
            if (!used) return std::unexpected(used.error());
            if (*used) continue;
            if (nested_ && run_.prefs.backtrack && missing().empty()) break;
            return std::unexpected(ParseError{invalid(word), run_.depth});
        }
        if (std::string absent = missing(); !absent.empty())
            return std::unexpected(ParseError{"Missing: " + absent, context_});
        for (std::size_t i = 0; i < parser_.items.size(); ++i) {
            const auto* option = std::get_if<Option>(&parser_.items[i]);
            if (option && !given_[i] && option->defaultValue)
                run_.parsed.values.emplace(option->key(), *option->defaultValue);
        }
        return {};
    }

private:
    Used use(const std::string& word) {
        if (!run_.optionsEnded && !positionalOnly_ && word.size() > 1 && word[0] == '-') {
            if (word == "--") {
                run_.optionsEnded = true;
                ++run_.pos;
                return true;
            }
            return word[1] == '-' ? useLong(word) : useShortGroup(word);
        }
        return usePositional(word);
    }

    // The index of the item that `matches` an option not yet given, or none.
    template <class Match>
    std::optional<std::size_t> freeOption(Match matches) const {
        for (std::size_t i = 0; i < parser_.items.size(); ++i) {
            const auto* option = std::get_if<Option>(&parser_.items[i]);
            if (option && !given_[i] && matches(*option)) return i;
        }
        return std::nullopt;
    }

    const Option& optionAt(std::size_t i) const { return std::get<Option>(parser_.items[i]); }

    // A value-taking option with nothing after it: the help of the context, with no error line.
    std::unexpected<ParseError> lacksValue() const { return std::unexpected(ParseError{"", run_.depth}); }

    void take(std::size_t i, std::optional<std::string> value) {
        given_[i] = true;
        const Option& option = optionAt(i);
        if (value) run_.parsed.values[option.key()] = std::move(*value);
        else run_.parsed.switches.insert(option.key());
    }

    Used useLong(const std::string& word) {
        std::string_view body = std::string_view(word).substr(2);
        std::size_t equals = body.find('=');
        std::string_view name = body.substr(0, equals);
        auto index = freeOption([&](const Option& o) { return !o.longName.empty() && o.longName == name; });
        if (!index) return false;
        if (optionAt(*index).isSwitch()) {
            if (equals != std::string_view::npos) return false;
            take(*index, std::nullopt);
            ++run_.pos;
        } else if (equals != std::string_view::npos) {
            take(*index, std::string(body.substr(equals + 1)));
            ++run_.pos;
        } else if (run_.pos + 1 < run_.args.size()) {
            take(*index, run_.args[run_.pos + 1]);
            run_.pos += 2;
        } else {
            return lacksValue();
        }
        return true;
    }

    // "-q", "-qv", "-l:80", "-ql :80": switches, possibly ending in one value-taking option. The
    // group is taken whole or not at all.
    Used useShortGroup(const std::string& word) {
        std::vector<std::size_t> switches;
        for (std::size_t at = 1; at < word.size(); ++at) {
            char letter = word[at];
            auto index = freeOption([&](const Option& o) { return o.shortName != 0 && o.shortName == letter; });
            if (!index || std::ranges::find(switches, *index) != switches.end()) return false;
            if (optionAt(*index).isSwitch()) {
                switches.push_back(*index);
                continue;
            }
            std::optional<std::string> value;
            std::size_t words = 1;
            if (at + 1 < word.size()) {
                value = word.substr(at + 1);
            } else if (run_.pos + 1 < run_.args.size()) {
                value = run_.args[run_.pos + 1];
                words = 2;
            } else {
                return lacksValue();
            }
            for (std::size_t s : switches) take(s, std::nullopt);
            take(*index, std::move(value));
            run_.pos += words;
            return true;
        }
        for (std::size_t s : switches) take(s, std::nullopt);
        ++run_.pos;
        return true;
    }

    Used usePositional(const std::string& word) {
        if (!parser_.commands.empty() && !commandChosen_) {
            for (const Command& command : parser_.commands) {
                if (command.name != word) continue;
                commandChosen_ = true;
                ++run_.pos;
                run_.parsed.commands.push_back(command.name);
                run_.depth.push_back(command.name);
                std::vector<std::string> context = context_;
                context.push_back(command.name);
                Level inner(run_, command.parser, std::move(context), true);
                if (auto done = inner.read(); !done) return std::unexpected(done.error());
                return true;
            }
        }
        for (std::size_t i = 0; i < parser_.items.size(); ++i) {
            const auto* argument = std::get_if<Argument>(&parser_.items[i]);
            if (!argument || given_[i]) continue;
            given_[i] = true;
            run_.parsed.values[argument->valueName] = word;
            ++run_.pos;
            if (!run_.intersperse) positionalOnly_ = true;
            return true;
        }
        return false;
    }

    // The required forms of what this level still lacks, joined by spaces; empty when complete.
    std::string missing() const {
        std::string out;
        auto add = [&](const std::string& piece) {
            if (!out.empty()) out += ' ';
            out += piece;
        };
        for (std::size_t i = 0; i < parser_.items.size(); ++i) {
            const Item& item = parser_.items[i];
            const auto* option = std::get_if<Option>(&item);
            if (!given_[i] && (!option || option->isRequired())) add(requiredForm(item));
        }
        if (!parser_.commands.empty() && !commandChosen_) add("COMMAND");
        return out;
    }

    std::string invalid(const std::string& word) const {
        bool optionLike = !run_.optionsEnded && !positionalOnly_ && word.size() > 1 && word[0] == '-';
        return (optionLike ? "Invalid option `" : "Invalid argument `") + word + "'";
    }

    Run& run_;
    const Parser& parser_;
    std::vector<std::string> context_;
    bool nested_;
    std::vector<bool> given_;
    bool commandChosen_ = false;
    bool positionalOnly_ = false;  // a positional argument was read and options may not follow
};

}  // namespace

std::expected<Parsed, ParseError> parseArgs(const ParserPrefs& prefs, const ParserInfo& info,
                                            std::span<const std::string> args) {
    Run run{.prefs = prefs, .intersperse = info.intersperse, .args = args};
    Level top(run, info.parser, {}, false);
    if (auto done = top.read(); !done) return std::unexpected(done.error());
    return std::move(run.parsed);
}

}  // namespace kelvaran::cli
