// A loopback stand-in for the public vehicle database, in its reply format:
// GET {base}GetMakesForVehicleType/car?format=json and
// GET {base}GetModelsForMakeYear/make/{make}/modelyear/{year}?format=json,
// answered with {"Count","Message","SearchCriteria","Results":[...]}. Each
// reply can be scripted (status, a delay, a cut connection, a raw body); the
// fake counts requests and keeps their raw targets. Also the address of a
// closed loopback port, for start-ups that must not reach any service.
// Header-only so that it needs no build change.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "core/json.hpp"
#include "maintenance/vehicle_catalog.hpp"
#include "support/loopback_server.hpp"

namespace lodra::testing {

class VehicleDatabaseFake {
public:
    struct Script {
        int status = 200;
        std::optional<std::string> body;    // raw body instead of the reply built from the names
        std::chrono::milliseconds delay{0}; // held this long, or until release()
        bool cut = false;                   // promise a body and close the connection early
    };

    VehicleDatabaseFake() {
        server_.server().Get(R"(/api/vehicles/GetMakesForVehicleType/car)",
                             [this](httplib::Request const& request, httplib::Response& response) {
                                 answer(request, response, makes_script_, makes_, "MakeName");
                             });
        server_.server().Get(R"(/api/vehicles/GetModelsForMakeYear/make/([^/]+)/modelyear/(\d+))",
                             [this](httplib::Request const& request, httplib::Response& response) {
                                 answer(request, response, models_script_, models_, "Model_Name");
                             });
        server_.start();
    }
    ~VehicleDatabaseFake() { release(); }

    std::string base_url() const { return server_.url("/api/vehicles/"); }

    // Names of the replies; std::nullopt entries are sent as null.
    void set_makes(std::vector<std::optional<std::string>> names) {
        with_lock([&] { makes_ = std::move(names); });
    }
    void set_models(std::vector<std::optional<std::string>> names) {
        with_lock([&] { models_ = std::move(names); });
    }
    void script_makes(Script script) {
        with_lock([&] { makes_script_ = std::move(script); });
    }
    void script_models(Script script) {
        with_lock([&] { models_script_ = std::move(script); });
    }

    int requests() const { return requests_.load(); }
    // Requests answered so far (a delayed one counts once its delay is over).
    int answered() const { return answered_.load(); }

    // Ends every delay now, and the delays of later requests at once.
    void release() {
        with_lock([&] { released_ = true; });
        wake_.notify_all();
    }
    std::vector<std::string> targets() const {
        std::lock_guard guard(mutex_);
        return targets_;
    }

    // The reply body the real service would send for these names.
    static std::string reply_body(std::vector<std::optional<std::string>> const& names, char const* key) {
        OrderedJson results = OrderedJson::array();
        for (auto const& name : names) {
            OrderedJson entry = OrderedJson::object();
            entry["MakeId"] = 1;
            entry[key] = name ? OrderedJson(*name) : OrderedJson(nullptr);
            entry["VehicleTypeName"] = "Passenger Car";
            results.push_back(std::move(entry));
        }
        OrderedJson reply = OrderedJson::object();
        reply["Count"] = names.size();
        reply["Message"] = "Response returned successfully";
        reply["SearchCriteria"] = nullptr;
        reply["Results"] = std::move(results);
        return reply.dump();
    }

private:
    template <typename Work>
    void with_lock(Work&& work) {
        std::lock_guard guard(mutex_);
        work();
    }

    void answer(httplib::Request const& request, httplib::Response& response, Script const& script_of,
                std::vector<std::optional<std::string>> const& names_of, char const* key) {
        ++requests_;
        Script script;
        std::string body;
        {
            std::lock_guard guard(mutex_);
            targets_.push_back(request.target);
            script = script_of;
            body = script.body.value_or(reply_body(names_of, key));
        }
        if (script.delay.count() > 0) {
            std::unique_lock wait(mutex_);
            wake_.wait_for(wait, script.delay, [this] { return released_; });
        }
        ++answered_;
        response.status = script.status;
        if (script.cut) {
            // Promise twice the bytes and stop half-way: the client sees the
            // connection end inside the body.
            auto const promised = body.size() * 2;
            response.set_content_provider(promised, "application/json",
                                          [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset >= body.size()) return false;
                                              sink.write(body.data(), body.size());
                                              return true;
                                          });
            return;
        }
        response.set_content(body, "application/json");
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    std::vector<std::optional<std::string>> makes_;
    std::vector<std::optional<std::string>> models_;
    Script makes_script_;
    Script models_script_;
    std::atomic<int> requests_{0};
    std::atomic<int> answered_{0};
    std::vector<std::string> targets_;
    LoopbackServer server_; // last: its handlers use the members above until it stops
};

// A base address on a loopback port that nothing listens on (bound, then
// released), so a request fails at once with a refused connection.
inline std::string closed_vehicle_database_url() {
    int const probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe); // never listened on: connections are refused
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/api/vehicles/";
}

// Aims a host's vehicle catalog fetches at a closed port.
inline void aim_vehicle_database_at_closed_port(commands::Host& host) {
    host.states().manage(std::make_shared<maintenance::catalog::VehicleDatabaseAddress>(closed_vehicle_database_url()));
}

} // namespace lodra::testing
