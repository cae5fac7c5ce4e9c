/*
 * Keeps the token file as ordered "name=value" lines, decoded on load and written back as UTF-8
 * with CR LF. Lookups use a lazily rebuilt map from lower-cased names to the first matching line;
 * each set invalidates it, marks the list changed and calls the owner's callback, and save writes
 * only while that flag is set. SetTokenValue and GetTokenValue swallow every exception and answer
 * text.
 */
#include "native/token_store.h"

#include "base/text.h"
#include "base/text_decode.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace gs {

std::string_view TokenName(std::string_view line) {
    const std::size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view{} : line.substr(0, eq);
}

std::size_t TokenList::indexOf(std::string_view name) const {
    if (!indexValid_) {
        index_.clear();
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].find('=') == std::string::npos) continue;  // no name, never found
            index_.emplace(ToLowerAscii(TokenName(lines_[i])), i);   // keeps the first line
        }
        indexValid_ = true;
    }
    const auto it = index_.find(ToLowerAscii(name));
    return it == index_.end() ? std::string::npos : it->second;
}

std::optional<std::string_view> TokenList::find(std::string_view name) const {
    const std::size_t i = indexOf(name);
    if (i == std::string::npos) return std::nullopt;
    // The value starts after the first "=", so "a=b=c" gives "b=c".
    return std::string_view(lines_[i]).substr(lines_[i].find('=') + 1);
}

void TokenList::set(std::string_view name, std::string_view value) {
    const std::size_t i = indexOf(name);
    std::string line;
    line.reserve(name.size() + 1 + value.size());
    line.append(name).append(1, '=').append(value);
    if (i == std::string::npos) lines_.push_back(std::move(line));
    else if (value.empty()) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
    else lines_[i] = std::move(line);
    markChanged();
}

void TokenList::markChanged() {
    indexValid_ = false;
    changed_ = true;
    if (onChange_) onChange_();
}

void TokenList::loadBytes(std::string_view bytes) {
    const std::string text = DecodeTextWithBom(bytes);
    lines_.clear();
    ForEachLine(text, [this](std::string_view line) { lines_.emplace_back(line); });
    indexValid_ = false;
    changed_ = false;
}

std::string TokenList::saveBytes() const {
    // Three bytes for the mark plus each line and its CR LF, so the reserve is exact.
    std::size_t size = 3;
    for (const std::string& line : lines_) size += line.size() + 2;
    std::string out;
    out.reserve(size);
    out += "\xEF\xBB\xBF";
    for (const std::string& line : lines_) out.append(line).append("\r\n");
    return out;
}

void TokenList::load(const std::string& path) {
    // errno is cleared first so that a failure leaving it unset is reported as EIO rather than as
    // an older error.
    errno = 0;
    const std::optional<std::string> bytes = ReadFileBytes(path);
    if (!bytes) {
        if (errno == ENOENT) {
            lines_.clear();
            indexValid_ = false;
            changed_ = false;
            return;
        }
        throw std::runtime_error(path + ": " + std::strerror(errno ? errno : EIO));
    }
    loadBytes(*bytes);
}

void TokenList::save(const std::string& path) {
    if (!changed_) return;
    WriteFileAtomic(path, saveBytes());
    changed_ = false;
}

std::string SetTokenValue(TokenList* store, const std::string& name, const std::string& value) {
    try {
        // A plain substring search, so "my_tok_x" qualifies as well as "tok_x".
        if (store && name.find("tok_") != std::string::npos) store->set(name, value);
    } catch (...) {
        // A failed store leaves the list as it was; the caller gets the empty text either way.
    }
    return {};
}

std::string GetTokenValue(const TokenList* store, const std::string& name) {
    try {
        if (!store) return {};
        const std::optional<std::string_view> value = store->find(name);
        return value ? std::string(*value) : std::string{};
    } catch (...) {
        return {};
    }
}

}  // namespace gs
