// What the server and its own clients (remote/: the window and kelvane-ctl; the control page)
// agree on, written once: the JSON keys of /kelvane/v1, the values that name a request's
// sender, and the names the traffic gives who caused a line. The server serves the same to the
// page as a script (/kelvane/keys.js), so a key renamed here is renamed for every client.
#pragma once

#include <QLatin1String>
#include <utility>

namespace server::keys {

using Key = QLatin1String;

// The state: GET /kelvane/v1/state and the event stream's "state" events.
inline constexpr Key Port{"Port"};
inline constexpr Key Connected{"Connected"};
inline constexpr Key Connecting{"Connecting"};
inline constexpr Key Connection{"Connection"};
inline constexpr Key Holders{"Holders"};
inline constexpr Key Waiting{"Waiting"};
inline constexpr Key Report{"Report"};
inline constexpr Key CalibratorState{"CalibratorState"};
inline constexpr Key CalibratorError{"CalibratorError"};
inline constexpr Key Next{"Next"};
inline constexpr Key Run{"Run"};
// Inside Report: what the panel has reported.
inline constexpr Key Id{"ID"};
inline constexpr Key Firmware{"Firmware"};
inline constexpr Key Brightness{"Brightness"};
inline constexpr Key FrequencyCode{"FrequencyCode"};
inline constexpr Key Frequency{"Frequency"};
inline constexpr Key Light{"Light"};

// The traffic: GET /kelvane/v1/traffic and the event stream's "traffic" events.
inline constexpr Key Lines{"Lines"};
inline constexpr Key Oldest{"Oldest"};
inline constexpr Key Number{"Number"};
inline constexpr Key Time{"Time"};
inline constexpr Key Direction{"Direction"};
inline constexpr Key Text{"Text"};
inline constexpr Key Origin{"Origin"};
inline constexpr Key Omitted{"Omitted"};
// Direction's values.
inline constexpr Key Sent{"sent"};
inline constexpr Key Received{"received"};

// PUT /kelvane/v1/request: the form fields that name one of the panel's requests, the names it
// takes, and the answers it took or why it could not be sent or answered.
inline constexpr Key RequestName{"Name"};
inline constexpr Key RequestValue{"Value"};
inline constexpr Key OnRequest{"on"};
inline constexpr Key OffRequest{"off"};
inline constexpr Key BrightnessRequest{"brightness"};
inline constexpr Key FrequencyRequest{"frequency"};
inline constexpr Key Answers{"Answers"};
inline constexpr Key Failure{"Failure"};

// PUT /kelvane/v1/free-port: who lost the panel.
inline constexpr Key Freed{"Freed"};

// The header that names what sends a request, and its values (an event stream, which a browser
// opens without headers, names it with the query field "origin").
inline constexpr char OriginHeader[] = "X-Kelvane-Origin";
inline constexpr char PageOrigin[] = "page";
inline constexpr char WindowOrigin[] = "window";
inline constexpr char CtlOrigin[] = "ctl";

// Who caused a line of the traffic, or holds the panel; %1 is the client's address.
inline constexpr Key PageAt{"the page at %1"};
inline constexpr Key WindowAt{"a window at %1"};
inline constexpr Key CtlAt{"kelvane-ctl at %1"};
// %1 its Alpaca ClientID, %2 its address.
inline constexpr Key ClientAt{"client %1 at %2"};
inline constexpr Key AnyClientAt{"a client at %1"};
inline constexpr Key OpeningQueries{"the opening queries"};
inline constexpr Key Unasked{"unasked"};

// Every key and name above that the page's script reads, by the name it knows it by.
inline constexpr std::pair<const char*, Key> ForThePage[] = {
    {"Port", Port},
    {"Connected", Connected},
    {"Connecting", Connecting},
    {"Connection", Connection},
    {"Holders", Holders},
    {"Waiting", Waiting},
    {"Report", Report},
    {"CalibratorState", CalibratorState},
    {"CalibratorError", CalibratorError},
    {"Next", Next},
    {"Run", Run},
    {"Id", Id},
    {"Firmware", Firmware},
    {"Brightness", Brightness},
    {"FrequencyCode", FrequencyCode},
    {"Frequency", Frequency},
    {"Light", Light},
    {"Number", Number},
    {"Time", Time},
    {"Direction", Direction},
    {"Text", Text},
    {"Origin", Origin},
    {"Omitted", Omitted},
    {"Sent", Sent},
    {"Received", Received},
    {"Freed", Freed},
    {"RequestName", RequestName},
    {"RequestValue", RequestValue},
    {"OnRequest", OnRequest},
    {"OffRequest", OffRequest},
    {"BrightnessRequest", BrightnessRequest},
    {"FrequencyRequest", FrequencyRequest},
    {"Failure", Failure},
    {"OriginHeader", Key(OriginHeader)},
    {"PageOrigin", Key(PageOrigin)},
};

} // namespace server::keys
