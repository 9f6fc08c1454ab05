/*
 * Stores rendezvous records in a cloud database and reads them back. Each record uses the device
 * ID as its record name. publish turns a record into cloud fields and saves it as a one-element
 * batch. fetchAll runs one query for the record type and skips any match that is not a record or
 * whose fields do not decode. Relay host and port are written only when set, and read back only
 * when present with the expected field type.
 */
#include "Shared/Rendezvous/CloudKitRendezvousStore.hpp"

namespace Shared {

namespace {

using Platform::CloudDatabase;

// The cloud field names; the public key's field is "publicKey", unlike its JSON key.
constexpr char deviceNameKey[] = "deviceName";
constexpr char roleKey[] = "role";
constexpr char publicKeyKey[] = "publicKey";
constexpr char sessionTokenKey[] = "sessionToken";
constexpr char relayHostKey[] = "relayHost";
constexpr char relayPortKey[] = "relayPort";

// Gives null when the key is missing or holds a type other than Value, so a field of the wrong
// type counts as absent and does not throw.
template <typename Value>
const Value* field(const CloudDatabase::Record& record, const std::string& key) {
    const auto found = record.fields.find(key);
    return found == record.fields.end() ? nullptr : std::get_if<Value>(&found->second);
}

} // namespace

CloudKitRendezvousStore::CloudKitRendezvousStore(std::string_view containerIdentifier)
    : database_(CloudDatabase::privateDatabase(containerIdentifier)) {
}

CloudKitRendezvousStore::CloudKitRendezvousStore(std::shared_ptr<CloudDatabase> database)
    : database_(std::move(database)) {
}

asio::awaitable<void> CloudKitRendezvousStore::publish(RendezvousRecord record) {
    // The local copy of the shared_ptr keeps the database alive across the co_await, whatever
    // happens to the member in the meantime.
    const auto database = database_;
    std::vector<CloudDatabase::Record> records;
    records.push_back(encode(record));
    co_await database->save(std::move(records));
}

asio::awaitable<std::vector<RendezvousRecord>> CloudKitRendezvousStore::fetchAll() {
    const auto database = database_;
    // Only the first batch is read; a cursor to further records is not followed.
    const auto result =
        co_await database->query(std::string(recordType), CloudDatabase::maximumResults);
    std::vector<RendezvousRecord> records;
    for (const auto& match : result.matches) {
        // A match can hold something other than a record; such matches are skipped and do not end
        // the loop.
        const auto* found = std::get_if<CloudDatabase::Record>(&match);
        if (!found) {
            continue;
        }
        if (auto decoded = decode(*found)) {
            records.push_back(std::move(*decoded));
        }
    }
    co_return records;
}

CloudDatabase::Record CloudKitRendezvousStore::encode(const RendezvousRecord& record) {
    // The device ID becomes the record name. The field map starts empty and each emplace adds one
    // key.
    CloudDatabase::Record cloudRecord{std::string(recordType), record.deviceID, {}};
    auto& fields = cloudRecord.fields;
    fields.emplace(deviceNameKey, record.deviceName);
    // The role is stored as its text, "host" or "client", which decode maps back through
    // roleFromRawValue.
    fields.emplace(roleKey, std::string(RendezvousRecord::rawValue(record.role)));
    fields.emplace(publicKeyKey, record.publicKeyRaw);
    fields.emplace(sessionTokenKey, record.sessionToken);
    if (record.relayHost) {
        fields.emplace(relayHostKey, *record.relayHost);
    }
    if (record.relayPort) {
        fields.emplace(relayPortKey, *record.relayPort);
    }
    return cloudRecord;
}

std::optional<RendezvousRecord>
CloudKitRendezvousStore::decode(const CloudDatabase::Record& record) {
    const auto* roleText = field<std::string>(record, roleKey);
    const auto role = roleText ? RendezvousRecord::roleFromRawValue(*roleText) : std::nullopt;
    const auto* deviceName = field<std::string>(record, deviceNameKey);
    const auto* publicKey = field<Platform::Bytes>(record, publicKeyKey);
    const auto* sessionToken = field<std::string>(record, sessionTokenKey);
    // If any required field is missing or of the wrong type, the whole record is dropped. An
    // unknown role text counts as missing and is not given a default.
    if (!role || !deviceName || !publicKey || !sessionToken) {
        return std::nullopt;
    }
    // The two trailing empty braces leave relayHost and relayPort unset; the steps below fill each
    // one only if its field is present.
    RendezvousRecord decoded{record.recordName, *deviceName, *role, *publicKey,
                             *sessionToken,     {},          {}};
    if (const auto* relayHost = field<std::string>(record, relayHostKey)) {
        decoded.relayHost = *relayHost;
    }
    // The port must be stored as a 64-bit integer; any other type leaves it unset.
    if (const auto* relayPort = field<std::int64_t>(record, relayPortKey)) {
        decoded.relayPort = *relayPort;
    }
    return decoded;
}

} // namespace Shared
