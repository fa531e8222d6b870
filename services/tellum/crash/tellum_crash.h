// The crash reporter of the analytics client: starts the handler of
// host (vh_crash) with its upload parameters and, at each start,
// sends the dumps that earlier runs left behind.
//
// A dump goes as a multipart/form-data POST: one text field per upload
// parameter recorded in the dump, then the file under "upload_file_minidump".
// A dump is deleted once the server answered 200 and kept after any other
// answer or a transport failure, to go again at the next start; at most
// `keep` dumps are kept, the oldest are deleted first. Dumps hold stack memory
// (which may hold passwords or tokens): they are written with mode 0600 into a
// folder of mode 0700, and go only over https (plain http to a loopback host
// is taken for tests).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class acct_http_transport;

// The launch hands the game's crash folder (zor_game_folders::crash) and its
// "CrashUploadURL" setting over in these.
struct tellum_crash_options {
    std::string dump_folder;  // "": none, the reporter does not start
    std::string upload_url;   // "": the dumps are kept, not sent
    std::map<std::string, std::string> parameters;
    int keep = 5;
};

// Installs the handler, hands it the parameters and starts uploading the
// dumps of earlier runs. The first call (since tellum_crash_shutdown) does the work; later ones only add
// the parameters. False when the handler could not be installed.
bool tellum_crash_start(const tellum_crash_options& options);
// The reporter's start as the analytics client makes it: parameters "appid"
// and, when already known, "key" (the machine key), then each of
// tellum_crash_device_keys that `device_value` answers (an empty answer
// leaves the parameter out). The machine key usually arrives later: the
// analytics client then calls tellum_crash_add_upload_parameter("key", ...).
// The dump folder and upload URL are those of base.
extern const char* const tellum_crash_device_keys[6];  // "idfa", "app_build", ...
bool tellum_crash_reporter_start(const std::string& app_id, const std::string& machine_key,
                                 const std::function<std::string(const std::string& key)>& device_value,
                                 const tellum_crash_options& base = tellum_crash_options());
// The start with a ready parameter table (the analytics client's crash hook
// hands over exactly that) and base's dump folder and upload URL.
bool tellum_crash_start_with(const std::map<std::string, std::string>& parameters,
                             const tellum_crash_options& base);
// Waits until the uploads begun by the start were answered (true), or the
// time-out passed (false). True when none were begun.
bool tellum_crash_wait_uploads(int64_t timeout_ms);

// The game ends: the handler is taken out, the dump folder, upload URL and
// parameters are forgotten and uploads still under way stop (their dumps
// stay); the next start is a first one again.
void tellum_crash_shutdown();

// Sets an upload parameter of every later dump (an empty value removes it);
// the analytics reporter sets "key" here once the machine key is known.
void tellum_crash_add_upload_parameter(const std::string& key, const std::string& value);

// The upload parameters recorded in a dump (a file, or its bytes); false when
// it is not one of our dumps or its parameter stream is damaged.
bool tellum_crash_read_parameters(const std::string& dump, std::map<std::string, std::string>* out);
bool tellum_crash_parse_parameters(const std::string& bytes, std::map<std::string, std::string>* out);

// Sends the dumps of one folder. Completions arrive on the transport's thread.
class tellum_crash_uploader {
public:
    struct outcome {
        std::string file;  // the dump's name within the folder
        int error = 0;     // acct_http_error
        long status = 0;
        bool deleted = false;
    };

    tellum_crash_uploader(std::string folder, std::string url, int keep = 5);
    ~tellum_crash_uploader();
    tellum_crash_uploader(const tellum_crash_uploader&) = delete;
    tellum_crash_uploader& operator=(const tellum_crash_uploader&) = delete;

    // Deletes the oldest dumps beyond `keep`, then posts the others. Answers
    // how many uploads started (0 when the URL is missing or refused).
    int start();
    // Waits until every started upload was answered; false on time-out.
    bool wait(int64_t timeout_ms);
    std::vector<outcome> outcomes() const;

    // The dumps of the folder, oldest first.
    static std::vector<std::string> dumps(const std::string& folder);

private:
    void finish(const outcome& o);

    std::string mfolder;
    std::string murl;
    int mkeep;
    std::unique_ptr<acct_http_transport> mtransport;
    mutable std::mutex mmutex;
    std::condition_variable mdone;
    int mpending = 0;
    std::vector<outcome> moutcomes;
};
