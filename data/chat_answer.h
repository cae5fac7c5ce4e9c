#pragma once
// Reading a chat-completion answer and the text conversions on both sides of the exchange.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gs {

// The answer's top-level members in their order, each value as text: a string's text, a number
// as written, true/false/null as those words, an object or an array as the empty text.
// Throws std::runtime_error when the text is not a JSON object.
std::vector<std::pair<std::string, std::string>> ChatAnswerMembers(std::string_view answer);
// choices[0].message.content as text; throws std::runtime_error when there is none.
std::string ChatAnswerContent(std::string_view answer);

// The prompt as the service gets it: CR LF becomes LF, "||" "#", "[[" "<" and "]]" ">".
std::string ChatPromptToSend(std::string_view prompt);
// The prompt as the log shows it: line breaks as the two characters \n, then the same.
std::string ChatPromptForLog(std::string_view prompt);
// {"model": ..., "messages": [{"role": "user", "content": ...}]}, valid JSON whatever the texts
// hold (bytes that are not UTF-8 become U+FFFD).
std::string ChatRequestBody(const std::string& model, const std::string& prompt);
// The content as it is stored: LF as \n, "#" as "||", "<" as "[[", ">" as "]]", so that it
// can never form a tag when a script puts it back into SQL.
std::string ChatContentToStore(std::string_view content);

}  // namespace gs
