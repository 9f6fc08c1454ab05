/*
 * Implements the chat back end over the model server's HTTP JSON API: listModels reads api/tags,
 * capabilities and modelDetail read api/show, and streamChat posts to api/chat. Every request is
 * built by request(), which adds the JSON content type, a 60-second idle timeout and, when the
 * endpoint has an API key, a bearer token. The one-shot calls take their whole body through fetch.
 * A chat instead runs runChat as a task on the executor: it decodes the answer line by line with
 * ChatAnswerDecoder and hands each delta to the stream's sink.
 */
#include "Shared/OllamaChatClient.hpp"

#include "Platform/GraphemeClusters.hpp"
#include "Platform/JsonCoding.hpp"
#include "Shared/ChatAnswerDecoder.hpp"
#include "Shared/LineSplitter.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace Shared {

namespace {

using Platform::JsonObjectReader;
using Platform::JsonObjectWriter;

// The model server's "options" object.
struct OllamaWireOptions {
    std::optional<double> temperature;
    std::optional<std::int64_t> numCtx;
    std::optional<std::int64_t> seed;
    std::optional<std::int64_t> topK;
    std::optional<double> topP;
    std::optional<double> repeatPenalty;

    // Options that are not set are left out of the JSON entirely, not written as null.
    void encode(JsonObjectWriter& object) const {
        object.encodeIfPresent("temperature", temperature);
        object.encodeIfPresent("num_ctx", numCtx);
        object.encodeIfPresent("seed", seed);
        object.encodeIfPresent("top_k", topK);
        object.encodeIfPresent("top_p", topP);
        object.encodeIfPresent("repeat_penalty", repeatPenalty);
    }
};

struct WireMessage {
    std::string role;
    std::string content;
    // wireRequest leaves this unset for a message without images, so no "images" key is sent for
    // it.
    std::optional<std::vector<std::string>> images;

    void encode(JsonObjectWriter& object) const {
        object.encode("role", role);
        object.encode("content", content);
        object.encodeIfPresent("images", images);
    }
};

struct ChatRequest {
    std::string model;
    std::vector<WireMessage> messages{};
    // A streamed answer arrives as one JSON object per line, which runChat feeds to
    // ChatAnswerDecoder.
    bool stream = true;
    std::optional<bool> think{};
    std::optional<OllamaWireOptions> options{};

    void encode(JsonObjectWriter& object) const {
        object.encode("model", model);
        object.encode("messages", messages);
        object.encode("stream", stream);
        object.encodeIfPresent("think", think);
        object.encodeIfPresent("options", options);
    }
};

struct ShowRequest {
    std::string model;

    void encode(JsonObjectWriter& object) const { object.encode("model", model); }
};

struct TagsModel {
    std::string name;

    static TagsModel decode(const JsonObjectReader& object) {
        return {object.decode<std::string>("name")};
    }
};

// Takes the messages' texts and images over: a chat with photos is megabytes long.
ChatRequest wireRequest(std::string model, std::vector<ChatMessage> messages,
                        const ChatOptions& options) {
    ChatRequest request{.model = std::move(model), .think = options.think};
    request.messages.reserve(messages.size());
    // The loop variable is non-const so that content and images are moved, not copied.
    for (auto& message : messages) {
        request.messages.push_back(
            {std::string(ChatMessage::roleText(message.role)), std::move(message.content),
             message.images.empty() ? std::nullopt : std::optional(std::move(message.images))});
    }
    // The "options" object is sent only when at least one option is set.
    if (options.hasAny()) {
        request.options =
            OllamaWireOptions{options.temperature, options.contextSize, options.seed,
                              options.topK,        options.topP,        options.repeatPenalty};
    }
    return request;
}

// The start of an error answer: whole lines, without their breaks, up to the one that brings
// the text to errorTextLength characters; an endless line ends it at its hard bound.
asio::awaitable<std::string> readErrorText(Platform::AsyncStream<std::string>& body) {
    LineSplitter lines(OllamaChatClient::maxErrorLineLength);
    std::string text;
    // The lambda returns true once reading should stop: either the line hit the hard bound or the
    // text reached errorTextLength characters.
    const auto append = [&text](const LineSplitter::Line& line) {
        text += line.text;
        // More characters than errorTextLength - 1 means at least errorTextLength.
        const auto leading =
            Platform::leadingGraphemeClusters(text, OllamaChatClient::errorTextLength - 1);
        // Characters are counted as grapheme clusters, not bytes. With errorTextLength 801, the
        // prefix holds at most 800 clusters; if that prefix is shorter than the text, the text has
        // at least 801 and reading stops.
        return line.truncated || leading.size() < text.size();
    };
    while (auto piece = co_await body.next()) {
        for (const auto& line : lines.push(*piece)) {
            if (append(line)) {
                co_return text;
            }
        }
    }
    // A last line without a trailing break is appended too; its result does not matter, since
    // reading ends either way.
    if (auto last = lines.finish()) {
        append(*last);
    }
    co_return text;
}

// An integer JSON number, or a fractional one cut to its integer part when that fits.
std::optional<std::int64_t> integerPart(const Platform::Json& value) {
    // Unsigned values are checked first because a value above the int64 maximum cannot be
    // converted; such values give nullopt.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    // The bound 9.2e18 lies below 2^63, about 9.223e18, so the cast cannot overflow; a NaN fails
    // both comparisons. For example, 4096.7 gives 4096.
    const double number = std::trunc(value.get<double>());
    if (number >= -9.2e18 && number <= 9.2e18) {
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

// A missing member, or one that is not a string, gives nullopt instead of throwing.
std::optional<std::string> stringMember(const Platform::Json& object, const char* key) {
    const auto member = object.find(key);
    if (member != object.end() && member->is_string()) {
        return member->get<std::string>();
    }
    return std::nullopt;
}

// One chat exchange, feeding `sink`; its failures end the stream. While the consumer falls
// behind, sending waits, and with it the reading of the answer.
asio::awaitable<void> runChat(std::shared_ptr<Platform::HttpClient> session,
                              Platform::HttpRequest request, ChatDeltaStream::Sink sink) {
    auto response = co_await session->send(std::move(request));
    // A status other than 200 ends the chat with httpStatus; the server's error text is read only
    // up to readErrorText's bound.
    if (response.status != 200) {
        // (Kept out of the throw expression: GCC 12 mishandles co_await inside one.)
        auto text = co_await readErrorText(response.body);
        throw OllamaClientError::httpStatus(response.status, std::move(text));
    }
    ChatAnswerDecoder answer(OllamaChatClient::maxChatLineLength);
    std::vector<ChatDelta> deltas;
    while (auto piece = co_await response.body.next()) {
        answer.push(*piece);
        // Each nextLine call decodes one complete line into deltas. The flag first marks the first
        // line decoded from this piece, so at most one yield happens per piece.
        for (bool first = true; answer.nextLine(deltas); first = false) {
            for (auto& delta : deltas) {
                co_await sink.send(std::move(delta));
            }
            // After the final line's deltas are sent, any bytes still buffered or unread are
            // ignored.
            if (answer.isDone()) {
                co_return;
            }
            if (first && answer.hasWaitingLine()) {
                // Many parts came at once: let the consumer hand the first one on before
                // the rest is decoded.
                co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            }
        }
    }
    // When the body ends without a done line, a last line without a break is decoded here, and its
    // deltas are still delivered.
    answer.finish(deltas);
    for (auto& delta : deltas) {
        co_await sink.send(std::move(delta));
    }
}

} // namespace

OllamaChatClient::OllamaChatClient(OllamaEndpoint endpoint,
                                   std::shared_ptr<Platform::HttpClient> session,
                                   asio::any_io_executor executor)
    : endpoint_(std::move(endpoint)), session_(std::move(session)), executor_(std::move(executor)) {
}

Platform::HttpRequest OllamaChatClient::request(std::string method, std::string_view path,
                                                std::string body) const {
    Platform::HttpRequest request{.method = std::move(method),
                                  .url = endpoint_.url(path),
                                  .headers = {{"Content-Type", "application/json"}},
                                  .body = std::move(body),
                                  .idleTimeout = std::chrono::seconds(60)};
    // The Authorization header is added only when the endpoint carries an API key.
    if (endpoint_.apiKey) {
        request.headers.emplace_back("Authorization", "Bearer " + *endpoint_.apiKey);
    }
    return request;
}

asio::awaitable<std::string> OllamaChatClient::fetch(Platform::HttpRequest request) const {
    auto response = co_await session_->send(std::move(request));
    if (response.status != 200) {
        throw OllamaClientError::httpStatus(response.status, "");
    }
    // The whole body is read into one string; the one-shot answers are taken whole, unlike chat
    // answers.
    co_return co_await response.readAll();
}

asio::awaitable<std::vector<std::string>> OllamaChatClient::listModels() {
    auto tags = request("GET", "api/tags", {});
    const auto body = co_await fetch(std::move(tags));
    std::vector<TagsModel> models;
    // Only decoding failures become invalidResponse; HTTP and transport errors from fetch
    // propagate unchanged.
    try {
        const auto json = Platform::parseJson(body);
        models = JsonObjectReader(json).decode<std::vector<TagsModel>>("models");
    } catch (const Platform::DecodingError&) {
        throw OllamaClientError::invalidResponse();
    }
    std::vector<std::string> names;
    for (auto& model : models) {
        names.push_back(std::move(model.name));
    }
    co_return names;
}

asio::awaitable<std::set<std::string>> OllamaChatClient::capabilities(std::string model) {
    // Temporaries stay out of co_await expressions: GCC 12 destroys some of them twice.
    auto show = request("POST", "api/show", Platform::encodeJson(ShowRequest{model}));
    const auto body = co_await fetch(std::move(show));
    std::set<std::string> names;
    try {
        const auto json = Platform::parseJson(body);
        // A missing "capabilities" member leaves the set empty, the same result as an answer that
        // fails to decode.
        if (auto list =
                JsonObjectReader(json).decodeIfPresent<std::vector<std::string>>("capabilities")) {
            names.insert(list->begin(), list->end());
        }
    } catch (const Platform::DecodingError&) {
        // An answer that does not decode reports no capabilities.
    }
    co_return names;
}

asio::awaitable<ModelDetail> OllamaChatClient::modelDetail(std::string model) {
    auto show = request("POST", "api/show", Platform::encodeJson(ShowRequest{model}));
    const auto body = co_await fetch(std::move(show));
    Platform::Json json;
    try {
        json = Platform::parseJson(body);
    } catch (const Platform::DecodingError&) {
        // Not JSON: a detail with the name alone.
    }
    // A body that failed to parse (leaving json null) or is not an object is replaced by an empty
    // object, so each lookup below just finds nothing.
    if (!json.is_object()) {
        json = Platform::Json::object();
    }
    ModelDetail detail{.name = std::move(model)};
    if (const auto capabilities = json.find("capabilities");
        capabilities != json.end() && capabilities->is_array()) {
        std::set<std::string> names;
        // A single non-string entry discards the whole list: ["completion", 3] leaves capabilities
        // unset, not partly filled.
        bool allStrings = true;
        for (const auto& name : *capabilities) {
            allStrings = allStrings && name.is_string();
            if (allStrings) {
                names.insert(name.get<std::string>());
            }
        }
        if (allStrings) {
            detail.capabilities = std::move(names);
        }
    }
    if (const auto details = json.find("details"); details != json.end() && details->is_object()) {
        detail.family = stringMember(*details, "family");
        detail.parameterSize = stringMember(*details, "parameter_size");
        detail.quantization = stringMember(*details, "quantization_level");
    }
    if (const auto info = json.find("model_info"); info != json.end() && info->is_object()) {
        // The first key ending in context_length is taken, for example "llama.context_length", in
        // the object's iteration order; integerPart leaves contextLength unset when the value is
        // out of range.
        for (const auto& [key, value] : info->items()) {
            if (key.ends_with("context_length") && value.is_number()) {
                detail.contextLength = integerPart(value);
                break;
            }
        }
    }
    co_return detail;
}

ChatDeltaStream OllamaChatClient::streamChat(std::string model, std::vector<ChatMessage> messages,
                                             ChatOptions options) {
    std::string body;
    // An encoding failure is returned as a failed stream, so streamChat itself does not throw for
    // it.
    try {
        body = Platform::encodeJson(wireRequest(std::move(model), std::move(messages), options));
    } catch (...) {
        return ChatDeltaStream::failed(std::current_exception());
    }
    // The request is handed on, not copied: runChat is called once.
    return ChatDeltaStream::spawn(
        executor_,
        [session = session_, request = request("POST", "api/chat", std::move(body))](
            ChatDeltaStream::Sink sink) mutable {
            return runChat(session, std::move(request), std::move(sink));
        },
        deltasAhead);
}

} // namespace Shared
