// The control page: the server's state and traffic as they come (one event stream), and the
// panel switched through the same Alpaca requests as any client's. Text from the server only
// ever goes in as text, never as markup.
"use strict";

const Api = "/api/v1/covercalibrator/0/";
// Lines kept in each pane; older ones leave the page (the server keeps its own history).
const PaneLines = 2000;
const CalibratorStates = ["not present", "off", "changing", "ready", "unknown", "error"];

const element = (id) => document.getElementById(id);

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

function say(text) {
  element("message").textContent = text;
}

// One change, as an Alpaca client asks for it: a PUT with form fields, which another site's
// page cannot send here without a preflight that this server never allows. Resolves to the
// answer, or to null once the refusal has been shown.
async function put(member, fields) {
  let response;
  try {
    response = await fetch(Api + member, {
      method: "PUT",
      headers: { "X-Kelvane-Origin": "page" },
      body: new URLSearchParams(fields),
      cache: "no-store",
    });
  } catch (failure) {
    say(`The server could not be reached (${failure.message}).`);
    return null;
  }
  const body = await response.text();
  if (!response.ok) {
    say(body.trim() || `The server refused it: HTTP ${response.status}.`);
    return null;
  }
  const answer = JSON.parse(body);
  if (answer.ErrorNumber !== 0) {
    say(answer.ErrorMessage || `Refused with error ${answer.ErrorNumber}.`);
    return null;
  }
  say("");
  return answer;
}

// Frees the port for everyone, once the person has seen who loses it.
async function freePort() {
  const names = held.holders.length ? held.holders.join(", ") : "nobody";
  if (!confirm(`Free the port for everyone? ${names} will lose the panel.`)) return;
  const response = await fetch("/kelvane/v1/free-port", {
    method: "PUT",
    headers: { "X-Kelvane-Origin": "page" },
    cache: "no-store",
  }).catch((failure) => say(`The server could not be reached (${failure.message}).`));
  if (!response) return;
  if (!response.ok) return say((await response.text()).trim());
  const freed = (await response.json()).Freed;
  say(freed.length ? `The port was freed: ${freed.join(", ")} lost it.` : "The port was freed.");
}

// Who held the panel when the server last said.
const held = { holders: [] };

// Sends one of the panel's requests as its frames, as the window does.
function send(frames) {
  return put("commandstring", { Command: frames, Raw: "true" });
}

// The slider sends as it moves, but one brightness at a time: while one is on its way, only
// the newest position waits, and goes once the panel has answered.
const slider = { wanted: null, sending: false, held: false };

async function sendBrightness() {
  if (slider.sending || slider.wanted === null) return;
  const level = slider.wanted;
  slider.wanted = null;
  slider.sending = true;
  await send(`>B${String(level).padStart(3, "0")}<`);
  slider.sending = false;
  sendBrightness();
}

function brightnessMoved() {
  const level = element("level");
  element("level-shown").textContent = level.value;
  slider.wanted = Number(level.value);
  sendBrightness();
}

function orDash(value) {
  return value === null || value === undefined ? "\u2013" : String(value);
}

// The server's run whose lines the panes show: when the server has started again, its lines
// replace the old run's.
let shownRun = null;

function showState(state) {
  if (state.Run !== shownRun) {
    if (shownRun !== null) for (const pane of ["sent", "received"]) element(pane).replaceChildren();
    shownRun = state.Run;
  }
  const report = state.Report;
  element("port").textContent = state.Port;
  element("connection").textContent = state.Connection;
  holdersShown(state.Holders ?? []);
  element("panel-id").textContent = report.ID === null ? orDash(null) : shown(report.ID);
  element("firmware").textContent =
    report.Firmware === null ? orDash(null) : shown(report.Firmware);
  element("brightness").textContent = orDash(report.Brightness);
  element("frequency").textContent =
    report.FrequencyCode === null ? orDash(null) : `${report.Frequency} (${report.FrequencyCode})`;
  element("light").textContent =
    report.Light === null ? "not confirmed" : report.Light ? "on" : "off";
  const calibrator =
    state.CalibratorState === null
      ? orDash(null)
      : CalibratorStates[state.CalibratorState] ?? String(state.CalibratorState);
  // An error says why beside it, as the connection does.
  element("calibrator").textContent = state.CalibratorError
    ? `${calibrator} (${state.CalibratorError})`
    : calibrator;
  // What the panel reports shows in the controls, unless the person is moving the slider.
  if (report.Brightness !== null && !slider.held && !slider.sending && slider.wanted === null) {
    element("level").value = report.Brightness;
    element("level-shown").textContent = report.Brightness;
  }
  element("frequencies").value =
    report.FrequencyCode === null ? "" : String(report.FrequencyCode);
}

function holdersShown(holders) {
  held.holders = holders;
  element("holders").textContent = holders.length ? holders.join(", ") : "nobody";
}

function showLine(line) {
  const pane = element(line.Direction === "sent" ? "sent" : "received");
  const following = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 8;
  const item = document.createElement("li");
  const text = document.createElement("span");
  text.className = "text";
  text.textContent = (line.Omitted ? `(${line.Omitted} more before) ` : "") + shown(line.Text);
  const origin = document.createElement("span");
  origin.className = "origin";
  origin.textContent = line.Origin;
  item.title = `Line ${line.Number}, ${line.Time}`;
  item.append(text, origin);
  pane.append(item);
  while (pane.childElementCount > PaneLines) pane.firstElementChild.remove();
  if (following) pane.scrollTop = pane.scrollHeight;
}

// The live stream, from the oldest line the server keeps. A browser reconnects by itself after
// a lost connection and asks for the lines it missed; a stream the server refused is opened
// again after a while.
function listen() {
  const server = element("server");
  // The page names itself: its connection ends when its last stream does.
  const events = new EventSource("/kelvane/v1/events?since=0&origin=page");
  events.addEventListener("open", () => {
    server.textContent = `Live from kelvane-alpaca at ${location.host}`;
    server.classList.remove("lost");
  });
  events.addEventListener("error", () => {
    server.textContent = "The server went away: trying again\u2026";
    server.classList.add("lost");
    if (events.readyState === EventSource.CLOSED) setTimeout(listen, 2000);
  });
  events.addEventListener("state", (event) => showState(JSON.parse(event.data)));
  events.addEventListener("traffic", (event) => showLine(JSON.parse(event.data)));
}

document.addEventListener("DOMContentLoaded", () => {
  element("connect").addEventListener("click", () => put("connected", { Connected: "true" }));
  element("disconnect").addEventListener("click", () => put("connected", { Connected: "false" }));
  element("free-port").addEventListener("click", freePort);
  element("on").addEventListener("click", () => send(">LOOO<"));
  element("off").addEventListener("click", () => send(">DOOO<"));
  const level = element("level");
  level.addEventListener("input", brightnessMoved);
  level.addEventListener("pointerdown", () => (slider.held = true));
  for (const release of ["pointerup", "pointercancel"])
    level.addEventListener(release, () => (slider.held = false));
  element("frequencies").addEventListener("change", (event) => {
    if (event.target.value) send(`>FOO${event.target.value}<`);
  });
  listen();
});
