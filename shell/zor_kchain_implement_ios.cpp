#include "shell/zor_kchain_implement_ios.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/core/zor_atomic_file.h"
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_md5.h"
#include "engine/core/zorcstring.h"
#include "host/vh_secret.h"
#include "platform/zor_keychain_handler.h"

namespace {

// Whether the desktop's Secret Service answers (asked only when the launch
// saw a session bus, so that a machine without one never waits for bus
// activation).
bool secret_service_answers() {
    return vh_secret_available();
}

bool key_ok(const zorcstringref& key) {
    return key.get_length() > 0 &&
           zor_keychain_handler::key_ok(std::string_view(key.get_data(), size_t(key.get_length())));
}

}  // namespace

zor_kchain_implement_ios::zor_kchain_implement_ios(const std::string& service, const std::string& folder,
                                                   bool use_secret_service, const std::string& game)
    : mservice(service), mgame(game), mfolder(folder) {
    msecret = use_secret_service && secret_service_answers();
}

bool zor_kchain_implement_ios::ensure_folder() const {
    if (!zor_make_folders(mfolder)) return false;
    struct stat st;
    // The folder must be a real folder of ours; it is kept private.
    if (::lstat(mfolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(mfolder.c_str(), 0700) != 0) return false;
    return true;
}

std::string zor_kchain_implement_ios::item_path(const std::string& key) const {
    std::string named = mservice;
    named.push_back('\0');
    named += key;
    zor_md5 md5;
    md5.compute(named.data(), int32_t(named.size()));
    return mfolder + "/" + md5.to_string().c_str() + ".item";
}

// An item file: one byte of key length, the key, then the value.
int zor_kchain_implement_ios::set(const zorcstringref& key, const zor_buffer* data) {
    if (!key_ok(key) || !data || data->is_empty() || data->get_size() > max_value_bytes) return -1;
    const std::string k(key.get_data(), size_t(key.get_length()));
    if (msecret) return vh_secret_store({mservice, mgame, k}, data->get_data(), size_t(data->get_size())) ? 0 : -1;
    if (!ensure_folder()) return -1;
    std::vector<uint8_t> record;
    record.push_back(uint8_t(k.size()));
    record.insert(record.end(), k.begin(), k.end());
    record.insert(record.end(), data->get_data(), data->get_data() + data->get_size());
    // Private to the user, and replaced whole or not at all.
    return zor_atomic_write(item_path(k), record.data(), record.size(), 0600) == 0 ? 0 : -1;
}

int zor_kchain_implement_ios::get(const zorcstringref& key, zor_buffer& out) {
    if (!key_ok(key)) return -1;
    const std::string k(key.get_data(), size_t(key.get_length()));
    if (msecret) {
        std::vector<uint8_t> value;
        if (!vh_secret_lookup({mservice, mgame, k}, size_t(max_value_bytes), value)) return -1;
        out.set(value.data(), int32_t(value.size()), ZOR_BUFFER_COPY);
        return 0;
    }
    // Only a regular file is read: a FIFO or a device planted at the item's
    // path would block the read or never end it.
    std::string text;
    if (zor_read_regular_file(item_path(k), 1 + 255 + size_t(max_value_bytes), text) != 0) return -1;
    const uint8_t* record = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    // The stored key must be this key (a hash collision reads as absent).
    if (n < 2 || record[0] != k.size() || n < 1 + k.size() + 1 || std::memcmp(record + 1, k.data(), k.size()) != 0)
        return -1;
    const size_t value_len = n - 1 - k.size();
    if (value_len > size_t(max_value_bytes)) return -1;
    out.set(record + 1 + k.size(), int32_t(value_len), ZOR_BUFFER_COPY);
    return 0;
}

// 0 only when an item was removed: a key that holds nothing answers -1, as
// removing fails then.
int zor_kchain_implement_ios::del(const zorcstringref& key) {
    if (!key_ok(key)) return -1;
    const std::string k(key.get_data(), size_t(key.get_length()));
    if (msecret) return vh_secret_clear({mservice, mgame, k}) ? 0 : -1;
    // Only in the folder of ours, never through a link to another.
    if (!ensure_folder()) return -1;
    return ::unlink(item_path(k).c_str()) == 0 ? 0 : -1;
}
