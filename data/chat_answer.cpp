/*
 * Reads chat-completion answers in two ways: a SAX reader lists the top-level members as text
 * without building a tree, and a tree lookup fetches choices[0].message.content. Around them sit
 * the text rewrites for a prompt before it is sent or logged, the request-body builder, and the
 * rewrite of content before it is stored.
 */
#include "data/chat_answer.h"

#include "base/text.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <type_traits>

namespace gs {

namespace {

using nlohmann::json;

// Collects the members of the top-level object; deeper values only move the depth.
class TopLevelMembers : public nlohmann::json_sax<json> {
public:
    // Filled in the order of the text; a repeated top-level key gives one entry per occurrence.
    std::vector<std::pair<std::string, std::string>> members;

    bool null() override { return scalar("null"); }
    bool boolean(bool value) override { return scalar(value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override { return scalar(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(std::to_string(value)); }
    // The number as written, so 1.50 stays "1.50" instead of being re-formatted.
    bool number_float(number_float_t, const string_t& written) override { return scalar(written); }
    bool string(string_t& value) override { return scalar(value); }
    bool binary(binary_t&) override { return scalar(""); }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    // An array at depth 0 means the text is no object. Any nested container records its key with
    // an empty value, then raises the depth so its contents are ignored.
    bool start_array(std::size_t) override { return depth_ == 0 ? notAnObject() : open(); }
    bool end_array() override { return close(); }
    // Only top-level keys are kept, e.g. {"a":{"b":1},"c":2} gives ("a","") and ("c","2").
    bool key(string_t& name) override {
        if (depth_ == 1) key_ = name;
        return true;
    }
    // Throwing here replaces sax_parse's false result, so callers get an exception with the
    // parser's message.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        throw std::runtime_error(std::string("the answer is not JSON: ") + e.what());
    }

private:
    // Returns bool only so the callbacks can return its result; it always throws.
    static bool notAnObject() { throw std::runtime_error("the answer is not a JSON object"); }
    bool scalar(std::string text) {
        if (depth_ == 0) return notAnObject();
        if (depth_ == 1) members.emplace_back(key_, std::move(text));
        return true;
    }
    bool open() {
        if (depth_ == 1) members.emplace_back(key_, "");
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    int depth_ = 0;
    std::string key_;
};

// A string without quotes, a container as the empty text, anything else as JSON text, e.g. 3, true
// or null.
std::string ValueText(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object() || value.is_array()) return "";
    return value.dump();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ChatAnswerMembers(std::string_view answer) {
    TopLevelMembers reader;
    json::sax_parse(answer, &reader);
    return std::move(reader.members);
}

std::string ChatAnswerContent(std::string_view answer) {
    // With exceptions off, invalid text becomes a discarded value that is neither array nor
    // object, so the first step fails and the same error is thrown.
    const json parsed = json::parse(answer, nullptr, false);
    const json* at = &parsed;
    const auto step = [&at](const auto& key) {
        // An integer key such as 0 indexes an array; a string key looks up an object member.
        if constexpr (std::is_integral_v<std::decay_t<decltype(key)>>) {
            if (!at->is_array() || at->size() <= static_cast<std::size_t>(key)) return false;
            at = &(*at)[static_cast<std::size_t>(key)];
        } else {
            if (!at->is_object() || !at->contains(key)) return false;
            at = &(*at)[key];
        }
        return true;
    };
    if (!(step("choices") && step(0) && step("message") && step("content")))
        throw std::runtime_error("the answer has no choices[0].message.content");
    return ValueText(*at);
}

std::string ChatPromptToSend(std::string_view prompt) {
    // CR LF goes first so that each line break ends up a single LF.
    std::string text = ReplaceAll(prompt, "\r\n", "\n");
    text = ReplaceAll(text, "||", "#");
    text = ReplaceAll(text, "[[", "<");
    return ReplaceAll(text, "]]", ">");
}

std::string ChatPromptForLog(std::string_view prompt) {
    // CR LF before LF, so each break becomes one \n instead of a CR followed by \n.
    std::string text = ReplaceAll(prompt, "\r\n", "\\n");
    text = ReplaceAll(text, "\n", "\\n");
    text = ReplaceAll(text, "||", "#");
    text = ReplaceAll(text, "[[", "<");
    return ReplaceAll(text, "]]", ">");
}

std::string ChatRequestBody(const std::string& model, const std::string& prompt) {
    nlohmann::ordered_json body;
    body["model"] = model;
    body["messages"] = nlohmann::ordered_json::array({{{"role", "user"}, {"content", prompt}}});
    // ordered_json keeps model before messages, and the replace handler puts U+FFFD for invalid
    // UTF-8 where dump would otherwise throw.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// E.g. "a<b>#" becomes "a[[b]]||"; CR is left as it is.
std::string ChatContentToStore(std::string_view content) {
    std::string text = ReplaceAll(content, "\n", "\\n");
    text = ReplaceAll(text, "#", "||");
    text = ReplaceAll(text, "<", "[[");
    return ReplaceAll(text, ">", "]]");
}

}  // namespace gs
