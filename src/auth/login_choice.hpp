// The two sign-in choices that the page passes to `start_login`: why the
// user signs in (`LoginIntent`) and which page of the sign-in service opens
// first (`AuthorizeEntry`). A pending attempt carries them, so they belong
// to sign-in itself; commands/args.cpp decodes their JSON forms:
//   LoginIntent     {"kind":"Login"} | {"kind":"Migrate","source_dataset_id":"..."}
//   AuthorizeEntry  "SignIn" | "SignUp"
#pragma once

#include <string>

namespace lodra::auth {

struct LoginIntent {
    enum class Kind { Login, Migrate };

    Kind kind = Kind::Login;
    // The local profile whose data moves to the cloud; set only for Migrate.
    std::string source_dataset_id;

    friend bool operator==(LoginIntent const&, LoginIntent const&) = default;
};

enum class AuthorizeEntry { SignIn, SignUp };

} // namespace lodra::auth
