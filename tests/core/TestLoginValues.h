// Two complete sets of log-in values, shared by the log-in store tests and
// their writer program: after any crash every field must hold its value of
// one set or of the other. The lengths differ, so that a half-written field
// (a new length over old characters) cannot pass for either.
#pragma once

struct LoginValue {
    const char* key;
    const char* value;
};
struct LoginValueSet {
    LoginValue values[6];
};

inline constexpr LoginValueSet kLoginValueSets[2] = {
    {{{"bUserID", "TRUE"},
      {"bUserPW", "TRUE"},
      {"bAutoLogin", "FALSE"},
      {"bTrayStart", "TRUE"},
      {"UserID", "alice.first-user"},
      {"UserPW", "s3cret-of-alice"}}},
    {{{"bUserID", "FALSE"},
      {"bUserPW", "FALSE"},
      {"bAutoLogin", "TRUE"},
      {"bTrayStart", "FALSE"},
      {"UserID", "bob"},
      {"UserPW", "pw2"}}},
};
