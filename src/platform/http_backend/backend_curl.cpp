// The native backend: one worker thread drives every transfer through one curl multi handle,
// so a slow server never blocks the main thread and many requests share one thread.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http_backend/http_backend.h"

namespace quellmir::platform::http {
namespace {

// One transfer, from start() to its answer. curl holds raw pointers to the job and its error
// buffer, so the job stays at one heap address, owned by a unique_ptr that moves between lists,
// and must outlive its easy handle.
struct Job {
    uint64_t id = 0;
    std::string url;
    Options options;
    Backend::Finish finish;
    std::string body;
    bool too_big = false;
    CURL* easy = nullptr;
    char error[CURL_ERROR_SIZE] = {};
};

// Runs on the worker thread, possibly many times per body. The size is checked before appending,
// so the body never passes the limit: with a limit of 1000 and 900 bytes held, 100 more fit and
// 101 stop the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* job = static_cast<Job*>(user);
    size_t n = size * count;
    if (job->body.size() + n > job->options.max_body_bytes) {
        job->too_big = true;
        return 0;  // makes curl stop the transfer with a write error
    }
    job->body.append(data, n);
    return n;
}

// The calling thread and the worker share incoming_, guarded by mutex_, and the atomic stop_. The
// easy handles and the active list belong to the worker alone; while it runs, other threads touch
// the multi handle only through curl_multi_wakeup.
class CurlBackend : public Backend {
public:
    CurlBackend() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi_ = curl_multi_init();
        // Started last, because run() uses the multi handle straight away.
        worker_ = std::thread([this] { run(); });
    }

    ~CurlBackend() override {
        // Set before the wakeup so that the woken worker sees it. The join must precede the
        // cleanup, since the worker uses the multi handle until it returns.
        stop_ = true;
        curl_multi_wakeup(multi_);
        worker_.join();
        curl_multi_cleanup(multi_);
    }

    void start(uint64_t id, const std::string& url, const Options& options, Finish finish) override {
        auto job = std::make_unique<Job>();
        job->id = id;
        job->url = url;
        job->options = options;
        job->finish = std::move(finish);
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(job));
        }
        curl_multi_wakeup(multi_);
    }

private:
    void run() {
        std::vector<std::unique_ptr<Job>> active;
        while (!stop_) {
            std::vector<std::unique_ptr<Job>> fresh;
            {
                std::lock_guard lock(mutex_);
                // Swapping keeps the lock brief, and curl and finish run without it, so a finish
                // that calls start() does not deadlock.
                fresh.swap(incoming_);
            }
            for (auto& job : fresh) {
                if (begin(*job)) {
                    active.push_back(std::move(job));
                } else {
                    // Reported from the worker, so even this failure does not call finish inside
                    // start().
                    job->finish(job->id, Response::fail("could not start the request"));
                }
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto it = std::find_if(active.begin(), active.end(),
                                       [&](const auto& j) { return j->easy == msg->easy_handle; });
                if (it == active.end()) continue;
                std::unique_ptr<Job> job = std::move(*it);
                active.erase(it);
                // The result is read first: both the message and the status code depend on the
                // handle still being in place.
                Response r = result_of(*job, msg->data.result);
                curl_multi_remove_handle(multi_, job->easy);
                curl_easy_cleanup(job->easy);
                job->finish(job->id, std::move(r));
            }
            // Sleeps until a transfer has activity, a wakeup comes or a second passes. A wakeup
            // sent before the sleep begins still ends it, so a job queued after the swap above is
            // not left waiting.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        // Shutting down: the owner is going away, so nobody waits for these answers.
        for (auto& job : active) {
            curl_multi_remove_handle(multi_, job->easy);
            curl_easy_cleanup(job->easy);
        }
    }

    // On false the job holds no easy handle, so the caller has nothing to release.
    bool begin(Job& job) {
        job.easy = curl_easy_init();
        if (!job.easy) return false;
        CURL* e = job.easy;
        // At least 1 ms, because curl reads 0 as no time limit; 15 s becomes 15000.
        auto timeout_ms = static_cast<long>(std::max(1.0, job.options.timeout_s * 1000.0));
        curl_easy_setopt(e, CURLOPT_URL, job.url.c_str());
        curl_easy_setopt(e, CURLOPT_DEFAULT_PROTOCOL, "http");  // base addresses may come without a scheme
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps curl from using signals for timeouts, which is unsuitable in a program with
        // several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeout_ms);
        // Connecting gets at most 10 s of the total: a 15 s timeout allows 10000 ms, a 3 s one
        // 3000 ms.
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout_ms, 10000L));
        curl_easy_setopt(e, CURLOPT_USERAGENT, "quellmir");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &job);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job.error);
        if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
            curl_easy_cleanup(e);
            job.easy = nullptr;
            return false;
        }
        return true;
    }

    static Response result_of(Job& job, CURLcode code) {
        // Tested before the code, as curl reports this case as a mere write error, which would
        // hide the reason.
        if (job.too_big) {
            return Response::fail("response larger than " + std::to_string(job.options.max_body_bytes) +
                                  " bytes");
        }
        if (code != CURLE_OK) {
            // The buffer holds the more specific message but can be empty; the general text for
            // the code then stands in.
            return Response::fail(job.error[0] ? std::string(job.error)
                                               : std::string(curl_easy_strerror(code)));
        }
        long status = 0;
        curl_easy_getinfo(job.easy, CURLINFO_RESPONSE_CODE, &status);
        Response r;
        r.status = static_cast<int>(status);
        r.text = std::move(job.body);
        // curl counts a 404 as a completed transfer, so the status decides here; the body is kept
        // either way.
        if (status < 200 || status >= 300) {
            r.error = true;
            r.error_text = "HTTP " + std::to_string(status);
        }
        return r;
    }

    CURLM* multi_ = nullptr;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::unique_ptr<Job>> incoming_;
    std::thread worker_;
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<CurlBackend>(); }

}  // namespace quellmir::platform::http
