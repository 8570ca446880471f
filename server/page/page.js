// The control page: the server's state and traffic as they come (one event stream), and the
// panel switched through the same Alpaca requests as any client's. Text from the server only
// ever goes in as text, never as markup. What the page shows is always one of: current (the
// server follows a connected panel), last known (readings kept, marked with when the panel
// last answered), or none.
"use strict";

// The keys of the server's JSON and the names it knows senders by, as the server writes them
// (filled in as it serves this file).
const Keys = Object.freeze(SERVER_KEYS);
const Api = "/api/v1/covercalibrator/0/";
// Lines kept in each pane; older ones leave the page (the server keeps its own history).
const PaneLines = 2000;
// How long the page waits before asking a server that went away again.
const RetryMs = 1000;
const CalibratorStates = ["not present", "off", "changing", "ready", "unknown", "error"];

const element = (id) => document.getElementById(id);

// What the page knows, from the stream and from its own requests.
const view = {
  // The latest state from the server; null until the first comes.
  state: null,
  // Whether the event stream is open and has sent the state, which is then the server's as
  // it is now.
  live: false,
  // The newest traffic line in the panes, to tell on a reconnection whether the server is
  // the one that sent it.
  lastLine: null,
  // When the panel last answered (a received line's Time), which is when the readings were
  // last confirmed.
  lastAnswer: null,
  // The server's run that the panes show (the state's Run): another run's lines start again
  // from 1, so they replace the panes'.
  run: null,
  // Whether this page is one of the panel's holders (its Connect and Disconnect are its own).
  mine: false,
};

// A frame or a response as the monitor shows it: printable ASCII as it is, every other byte
// as an escape, so that control characters are seen rather than acted on. The window's panes
// follow the same rule (platform::Escaped).
function shown(text) {
  let out = "";
  for (const character of text) {
    const code = character.codePointAt(0);
    if (character === "\\") out += "\\\\";
    else if (character === "\r") out += "\\r";
    else if (character === "\n") out += "\\n";
    else if (character === "\t") out += "\\t";
    else if (code < 0x20 || code >= 0x7f) out += "\\x" + code.toString(16).padStart(2, "0");
    else out += character;
  }
  return out;
}

// A time as a person reads it on a clock here: 23:05:09.
function clockTime(iso) {
  const time = new Date(iso);
  return [time.getHours(), time.getMinutes(), time.getSeconds()]
    .map((part) => String(part).padStart(2, "0"))
    .join(":");
}

function panelAnswers() {
  return view.live && view.state !== null && view.state[Keys.Connected];
}

// ---- Messages, each beside the control that caused it ------------------------------------

// Where each control's messages go, and why the message there is shown: "server" (it did not
// answer) goes once the server is back; "refused" goes once the panel has answered since or
// the connection has changed; "freed" goes once someone holds the panel again.
const messages = {
  connection: { id: "connection-message", cause: null },
  light: { id: "light-message", cause: null },
  level: { id: "level-message", cause: null },
  frequency: { id: "frequency-message", cause: null },
  port: { id: "port-message", cause: null },
};

function say(place, text, cause = null) {
  const message = messages[place];
  element(message.id).textContent = text;
  message.cause = text
    ? { kind: cause, after: view.lastLine?.[Keys.Number] ?? 0, connected: view.state?.[Keys.Connected] }
    : null;
}

// Clears the messages whose cause has gone.
function forgetMessages(gone) {
  for (const [place, message] of Object.entries(messages))
    if (message.cause && gone(message.cause)) say(place, "");
}

function capitalised(text) {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// ---- Requests -----------------------------------------------------------------------------

// A PUT with form fields, which another site's page cannot send here without a preflight that
// this server never allows. `what` names the change in the message beside its control.
// Resolves to the response and its body, or to null once the server's silence has been shown.
async function putForm(url, fields, place, what) {
  let response;
  try {
    response = await fetch(url, {
      method: "PUT",
      headers: { [Keys.OriginHeader]: Keys.PageOrigin },
      body: new URLSearchParams(fields),
      cache: "no-store",
    });
  } catch {
    say(place, `The server does not answer; ${what} was not sent.`, "server");
    return null;
  }
  return { response, body: await response.text() };
}

// One change, as an Alpaca client asks for it. Resolves to the answer, or to null once the
// refusal has been shown.
async function put(member, fields, place, what) {
  const sent = await putForm(Api + member, fields, place, what);
  if (sent === null) return null;
  const { response, body } = sent;
  let answer = null;
  if (response.ok) {
    try {
      answer = JSON.parse(body);
    } catch {
      answer = null;
    }
  }
  if (answer === null || answer.ErrorNumber !== 0) {
    const reason = answer?.ErrorMessage || body.trim() || `HTTP ${response.status}`;
    say(place, `${what} was refused: ${reason}.`, "refused");
    return null;
  }
  say(place, "");
  return answer;
}

// One of the panel's requests by its name (and value), which the server builds into the
// panel's frames; the page writes none. Resolves once the panel has answered or the refusal has
// been shown.
async function ask(name, value, place, what) {
  const fields = { [Keys.RequestName]: name };
  if (value !== undefined) fields[Keys.RequestValue] = String(value);
  const sent = await putForm("/kelvane/v1/request", fields, place, what);
  if (sent === null) return;
  const { response, body } = sent;
  // Refused as malformed (a reason as text), or sent and not answered (a reason in the answer).
  let failure;
  try {
    failure = response.ok ? (JSON.parse(body)[Keys.Failure] ?? null) : body.trim();
  } catch {
    failure = "";
  }
  if (failure !== null) {
    say(place, `${what} was refused: ${failure || `HTTP ${response.status}`}.`, "refused");
    return;
  }
  say(place, "");
}

// Frees the port for everyone, once the person has seen who loses it.
async function freePort() {
  const holders = view.state?.[Keys.Holders] ?? [];
  const names = holders.length ? holders.join(", ") : "nobody";
  if (!confirm(`Free the port for everyone? ${names} will lose the panel.`)) return;
  let response;
  try {
    response = await fetch("/kelvane/v1/free-port", {
      method: "PUT",
      headers: { [Keys.OriginHeader]: Keys.PageOrigin },
      cache: "no-store",
    });
  } catch {
    say("port", "The server does not answer; the port was not freed.", "server");
    return;
  }
  if (!response.ok) {
    const reason = (await response.text()).trim() || `HTTP ${response.status}`;
    say("port", `Free the port was refused: ${reason}.`, "refused");
    return;
  }
  const freed = (await response.json())[Keys.Freed];
  const lost = freed.length ? `: ${freed.join(", ")} lost it` : "";
  say("port", `The port was freed${lost}.`, "freed");
}

// Whether this page holds the panel, as the server answers the page's own Connected: the
// state names the holders, but only the server knows the name it gives this page. Answers
// that come after a newer question are dropped.
let mineAsked = 0;

async function askWhetherMine() {
  const asked = ++mineAsked;
  let answer;
  try {
    const response = await fetch(Api + "connected", {
      headers: { [Keys.OriginHeader]: Keys.PageOrigin },
      cache: "no-store",
    });
    answer = await response.json();
  } catch {
    return;
  }
  if (asked !== mineAsked) return;
  view.mine = answer.ErrorNumber === 0 && answer.Value === true;
  render();
}

// The slider sends as it moves, but one brightness at a time: while one is on its way, only
// the newest position waits, and goes once the panel has answered.
const slider = { wanted: null, sending: false, held: false };

async function sendBrightness() {
  if (slider.sending || slider.wanted === null) return;
  const level = slider.wanted;
  slider.wanted = null;
  slider.sending = true;
  await ask(Keys.BrightnessRequest, level, "level", `Brightness ${level}`);
  slider.sending = false;
  sendBrightness();
}

function brightnessMoved() {
  const level = element("level");
  element("level-shown").textContent = level.value;
  slider.wanted = Number(level.value);
  sendBrightness();
}

// ---- The state ----------------------------------------------------------------------------

function orDash(value) {
  return value === null || value === undefined ? "\u2013" : String(value);
}

// The port's path, which a narrow screen may break only after a "/".
function showPath(target, path) {
  target.replaceChildren();
  for (const part of path.match(/[^/]*\/|[^/]+$/g) ?? []) {
    const name = document.createElement("span");
    name.textContent = part;
    target.append(name, document.createElement("wbr"));
  }
  if (!path) target.textContent = orDash(null);
  target.title = path;
}

// Marks a button as the one that applies now, or not.
function applies(id, yes) {
  element(id).classList.toggle("applies", yes);
}

function showConnection(state) {
  element("connection-facts").classList.toggle("old", !view.live);
  showPath(element("port"), state[Keys.Port]);
  element("connection").textContent = state[Keys.Connection];
  element("holders").textContent = state[Keys.Holders].length ? state[Keys.Holders].join(", ") : "nobody";
  // The page's own connection: another client's holding the panel leaves the page's Connect
  // the one that applies.
  const reachable = view.live;
  applies("connect", reachable && !view.mine && !state[Keys.Connecting]);
  applies("disconnect", reachable && view.mine);
}

function lightInWords(light) {
  return light === null ? "unknown" : light ? "on" : "off";
}

function showReport(state) {
  const report = state[Keys.Report];
  element("panel-id").textContent = report[Keys.Id] === null ? orDash(null) : shown(report[Keys.Id]);
  element("firmware").textContent =
    report[Keys.Firmware] === null ? orDash(null) : shown(report[Keys.Firmware]);
  element("brightness").textContent = orDash(report[Keys.Brightness]);
  element("frequency").textContent =
    report[Keys.FrequencyCode] === null ? orDash(null) : `${report[Keys.Frequency]} (${report[Keys.FrequencyCode]})`;
  element("light").textContent = lightInWords(report[Keys.Light]);
  const calibrator =
    state[Keys.CalibratorState] === null || !view.live
      ? orDash(null)
      : CalibratorStates[state[Keys.CalibratorState]] ?? String(state[Keys.CalibratorState]);
  // An error says why beside it, as the connection does.
  element("calibrator").textContent =
    state[Keys.CalibratorError] && view.live ? `${calibrator} (${state[Keys.CalibratorError]})` : calibrator;
  showReportAge(report);
}

// Readings the panel is not there to confirm are greyed and say when it last did.
function showReportAge(report) {
  const known = report[Keys.Id] !== null || report[Keys.Brightness] !== null || report[Keys.Light] !== null;
  const old = known && !panelAnswers();
  const age = old ? (view.lastAnswer ? `last known, ${clockTime(view.lastAnswer)}` : "last known") : "";
  element("report").classList.toggle("old", old);
  for (const reading of document.querySelectorAll("#report .reading"))
    reading.title = age;
  element("report-age").textContent = age;
}

function showControls(state) {
  const report = state[Keys.Report];
  const answering = panelAnswers();
  // A light nobody knows the state of has no button that applies more than the other.
  applies("on", answering && report[Keys.Light] === false);
  applies("off", answering && report[Keys.Light] === true);
  // What the panel reports shows in the controls, unless the person is moving the slider.
  if (report[Keys.Brightness] !== null && !slider.held && !slider.sending && slider.wanted === null) {
    element("level").value = report[Keys.Brightness];
    element("level-shown").textContent = report[Keys.Brightness];
  }
  element("frequencies").value =
    report[Keys.FrequencyCode] === null ? "" : String(report[Keys.FrequencyCode]);
}

function showServer() {
  const server = element("server");
  server.textContent = view.live
    ? `Live from kelvane-alpaca at ${location.host}`
    : view.state === null
      ? "Waiting for the server\u2026"
      : "The server does not answer; trying again.";
  server.classList.toggle("lost", !view.live && view.state !== null);
}

// Everything that follows from the state and from whether the server is there.
function render() {
  showServer();
  if (view.state === null) return;
  showConnection(view.state);
  showReport(view.state);
  showControls(view.state);
}

// `back`: the stream's first state, after the page had none or lost the server.
function stateCame(state, back) {
  const before = view.state;
  view.state = state;
  if (before && before[Keys.Connected] !== state[Keys.Connected])
    forgetMessages((cause) => cause.kind === "refused" && cause.connected !== state[Keys.Connected]);
  if (state[Keys.Holders].length) forgetMessages((cause) => cause.kind === "freed");
  if (back || String(before?.[Keys.Holders]) !== String(state[Keys.Holders])) askWhetherMine();
  render();
}

// ---- The traffic --------------------------------------------------------------------------

// Whether the pane shows its newest line, so that it keeps doing so as lines come.
function following(pane) {
  return pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 8;
}

function showLine(line) {
  const pane = element(line[Keys.Direction] === Keys.Sent ? "sent" : "received");
  const wasFollowing = following(pane);
  const item = document.createElement("li");
  const text = document.createElement("span");
  text.className = "text";
  text.textContent = (line[Keys.Omitted] ? `(${line[Keys.Omitted]} more before) ` : "") + shown(line[Keys.Text]);
  const origin = document.createElement("span");
  origin.className = "origin";
  origin.textContent = line[Keys.Origin];
  item.title = `Line ${line[Keys.Number]}, ${line[Keys.Time]}, ${line[Keys.Origin]}`;
  item.append(text, origin);
  pane.append(item);
  while (pane.childElementCount > PaneLines) pane.firstElementChild.remove();
  if (wasFollowing) pane.scrollTop = pane.scrollHeight;

  view.lastLine = line;
  if (line[Keys.Direction] === Keys.Received) {
    view.lastAnswer = line[Keys.Time];
    forgetMessages((cause) => cause.kind === "refused" && line[Keys.Number] > cause.after);
    if (view.state) showReportAge(view.state[Keys.Report]);
  }
}

function clearPanes() {
  for (const id of ["sent", "received"]) element(id).replaceChildren();
  view.lastLine = null;
  view.lastAnswer = null;
  view.run = null;
}

// ---- The stream ---------------------------------------------------------------------------

let stream = null;

// The live stream from the line numbered `since` (0: the oldest the server keeps). A lost
// stream is closed rather than left to the browser, so that the page itself decides, once the
// server answers again, whether its panes are that server's run. The page names itself: its
// connection to the panel ends when its last stream does.
function listen(since) {
  const events = new EventSource(`/kelvane/v1/events?since=${since}&origin=${Keys.PageOrigin}`);
  stream = events;
  events.addEventListener("error", () => {
    events.close();
    if (stream !== events) return;
    stream = null;
    view.live = false;
    render();
    setTimeout(reconnect, RetryMs);
  });
  events.addEventListener("state", (event) => {
    const state = JSON.parse(event.data);
    // Each run of the server numbers its lines from 1: another run's replace the panes', from
    // its first.
    if (view.run !== null && state[Keys.Run] !== view.run) {
      clearPanes();
      if (since > 0) return startAgain();
    }
    view.run = state[Keys.Run];
    // The stream's first state, which it sends before anything else: the server is back.
    const back = !view.live;
    if (back) {
      view.live = true;
      forgetMessages((cause) => cause.kind === "server");
    }
    stateCame(state, back);
  });
  events.addEventListener("traffic", (event) => showLine(JSON.parse(event.data)));
}

function startAgain() {
  stream?.close();
  clearPanes();
  listen(0);
}

// Follows the server again, from the line after the panes' newest; the stream's first state
// tells whether that server is the same run.
function reconnect() {
  listen(view.lastLine ? view.lastLine[Keys.Number] + 1 : 0);
}

document.addEventListener("DOMContentLoaded", () => {
  const connected = (value, what) => () =>
    put("connected", { Connected: value }, "connection", what);
  element("connect").addEventListener("click", connected("true", "Connect"));
  element("disconnect").addEventListener("click", connected("false", "Disconnect"));
  element("free-port").addEventListener("click", freePort);
  element("on").addEventListener("click", () => ask(Keys.OnRequest, undefined, "light", "On"));
  element("off").addEventListener("click", () => ask(Keys.OffRequest, undefined, "light", "Off"));
  const level = element("level");
  level.addEventListener("input", brightnessMoved);
  level.addEventListener("pointerdown", () => (slider.held = true));
  for (const release of ["pointerup", "pointercancel"])
    level.addEventListener(release, () => (slider.held = false));
  element("frequencies").addEventListener("change", (event) => {
    const code = event.target.value;
    if (code) ask(Keys.FrequencyRequest, code, "frequency", `Frequency ${code}`);
  });
  listen(0);
});
