// The page: a birth form, the board, the palace and flow details and the timeline. Its
// whole state lives in the URL's query, so a link reopens the same chart and moment; a
// state without a moment shows the flow of today. Each chart or period is one request.
import { drawFlights, markFlowPalace, markPalaces, showBoard } from "./board.js";
import { markCompact, showCompact } from "./compact.js";
import { fillForm, readForm, showErrors, showModes } from "./form.js";
import { LANGUAGE_NAMES, nameIn, scriptOf, translatePage, useLevelNames, words } from "./i18n.js";
import { chosenOptions, fillOptions, namedParams, showOptions } from "./options.js";
import { palaceLabel, showChartWide, showFlow, showPalace, showPrintFacts } from "./pane.js";
import { showTimeline } from "./timeline.js";

// Query keys of the birth that the API reads; the page adds its own (lang, level, palace, at).
const BIRTH_KEYS = ["birth", "lunar", "leap", "time", "hour", "tz", "gender", "longitude", "profile"];
const TODAY_LEVEL = "day";
const MOMENT_LEVEL = "hour";
const form = document.querySelector("#birth-form");
const field = (name) => document.querySelector(`#${name}`);

let meta = null;
let table = { groups: [] }; // the option table of the chosen profile
let state = new URLSearchParams(location.search);
let current = null; // the view: {chart, svg, relations, cycles, level, timeline}
let board = null; // the SVG element of the board
let renders = 0; // the latest render: an older answer arriving late is dropped
let refocus = null; // the control to focus again once the view is redrawn

async function start() {
  // The option table of the state's profile (the server's default without one) comes with the meta.
  const options = loadOptions(state.get("profile"));
  meta = await getJson("/api/meta");
  useLevelNames(meta.level_names);
  const languages = Object.keys(LANGUAGE_NAMES).filter((code) => meta.languages.includes(code));
  fillSelect(field("lang"), languages, (code) => LANGUAGE_NAMES[code]);
  field("profile-field").hidden = meta.profiles.length < 2;
  fillSelect(field("profile"), meta.profiles, (name) => name);
  getJson("/api/zones").then((zones) => {
    field("zones").replaceChildren(...zones.map((zone) => new Option(zone)));
  });
  field("lang").addEventListener("change", () => {
    state.set("lang", field("lang").value);
    navigate(true);
  });
  for (const select of [field("calendar"), field("time_mode")]) select.addEventListener("change", showModes);
  field("profile").addEventListener("change", async () => {
    await loadOptions(field("profile").value);
    showOptionFields();
  });
  await options;
  form.addEventListener("submit", submit);
  field("today").addEventListener("click", () => {
    state.delete("at");
    state.delete("level");
    refocus = () => field("today").focus();
    navigate(true);
  });
  field("moment").addEventListener("change", () => {
    if (!field("moment").value) return;
    state.set("at", localIso(new Date(field("moment").value)));
    state.set("level", MOMENT_LEVEL);
    refocus = () => field("moment").focus();
    navigate(true);
  });
  field("print").addEventListener("click", () => window.print());
  window.addEventListener("popstate", () => {
    state = new URLSearchParams(location.search);
    render();
  });
  render();
}

async function loadOptions(profile) {
  table = await getJson(`/api/option-table?${new URLSearchParams(profile ? { profile } : {})}`);
}

function showOptionFields() {
  const lang = language();
  showOptions(field("options"), table, { language: lang, dictionary: words(lang) });
  fillOptions(field("options"), table, state);
}

function submit(event) {
  event.preventDefault();
  const dictionary = words(language());
  const { query, missing } = readForm();
  if (Object.keys(missing).length) {
    clearChart();
    const messages = Object.fromEntries(Object.entries(missing).map(([name, word]) => [name, dictionary[word]]));
    showErrors(messages)?.focus();
    return;
  }
  chosenOptions(field("options"), table, query);
  if (query.get("profile") === meta.default_profile) query.delete("profile");
  query.set("lang", language());
  state = query;
  navigate(false);
}

function language() {
  const chosen = state.get("lang");
  if (chosen in LANGUAGE_NAMES && meta.languages.includes(chosen)) return chosen;
  return Object.keys(LANGUAGE_NAMES).find((code) => scriptOf(code) === scriptOf(chosen ?? "zh")) ?? "zh";
}

function fillSelect(select, values, label) {
  select.replaceChildren(...values.map((value) => new Option(label(value), value)));
}

// A state change: keep it in the URL, then draw it. `replace` for refinements of one chart.
function navigate(replace) {
  const url = `${location.pathname}?${state}`;
  if (replace) history.replaceState(null, "", url);
  else history.pushState(null, "", url);
  render();
}

function apiQuery() {
  const query = new URLSearchParams();
  for (const key of [...BIRTH_KEYS, ...namedParams(table)]) if (state.get(key)) query.set(key, state.get(key));
  for (const choice of state.getAll("select")) query.append("select", choice);
  return query;
}

// The moment the board shows: the state's, or now as the user's clock reads.
function moment() {
  if (state.get("at")) return { at: state.get("at"), level: state.get("level") ?? TODAY_LEVEL };
  return { at: localIso(new Date()), level: TODAY_LEVEL };
}

async function render() {
  const lang = language();
  const dictionary = words(lang);
  translatePage(lang);
  showOptionFields();
  fillForm(state);
  field("lang").value = lang;
  showErrors({});
  if (!state.get("birth") && !state.get("lunar")) {
    clearChart();
    return;
  }
  const { at, level } = moment();
  const query = apiQuery();
  for (const [key, value] of Object.entries({ lang, at, level })) query.set(key, value);
  const ticket = ++renders;
  document.querySelector("#chart").classList.add("stale");
  const response = await fetch(`/api/view?${query}`);
  if (ticket !== renders) return;
  if (!response.ok) {
    const error = await response.json().catch(() => ({}));
    // A moment the chart has no flow for greys the chart and keeps the moment's controls;
    // any other error leaves no chart.
    if (error.field !== "at") clearChart();
    showErrors({ [error.field ?? "form"]: error.error ?? dictionary.failed });
    return;
  }
  current = await response.json();
  if (ticket !== renders) return;
  drawView(lang, dictionary, query);
}

// An error or an empty form leaves no chart standing as if it were the answer.
function clearChart() {
  renders += 1;
  current = null;
  const section = document.querySelector("#chart");
  section.hidden = true;
  section.classList.remove("stale");
  field("board").replaceChildren();
  field("compact").replaceChildren();
  document.dispatchEvent(new CustomEvent("chart-cleared"));
}

function drawView(lang, dictionary, query) {
  const section = document.querySelector("#chart");
  section.hidden = false;
  section.classList.remove("stale");
  const chart = current.chart;
  const labels = Object.fromEntries(chart.palaces.map((palace) =>
    [palace.branch.index, palaceLabel(palace, lang, dictionary)]));
  board = showBoard(field("board"), current.svg, { labels, onPick: pickPalace });
  const flowMarks = {};
  for (const layer of chart.flow?.layers ?? []) {
    (flowMarks[layer.palace.index] ??= []).push(dictionary[layer.level]);
  }
  showCompact(field("compact"), board, { chart, language: lang, labels, flowMarks, onPick: pickPalace });
  performance.mark("board-drawn");
  const layer = chart.flow?.layers.find((item) => item.level === current.level);
  markFlowPalace(board, layer ? layer.palace.index : null);
  showPalaceState();
  showFlow(field("flow-details"), { view: current, language: lang, dictionary });
  showChartWide({ patterns: field("patterns"), chains: field("chains"), legend: field("legend") },
                { view: current, language: lang, dictionary });
  showTimeline(field("timeline"), {
    rows: current.timeline, level: current.level, language: lang, words: dictionary, choose: chooseMoment,
  });
  field("moment").value = chart.flow ? localInput(chart.flow.at) : "";
  showDownloads(query);
  refocus?.();
  refocus = null;
  // For the comparison below the chart, which reads chart A from the URL.
  document.dispatchEvent(new CustomEvent("chart-drawn", { detail: { language: lang, at: chart.flow?.at ?? null } }));
}

function pickPalace(branch) {
  state.set("palace", branch);
  history.replaceState(null, "", `${location.pathname}?${state}`);
  showPalaceState();
}

function showPalaceState() {
  const lang = language();
  const dictionary = words(lang);
  const branch = state.get("palace");
  const read = branch === null ? null : current.relations.palaces[Number(branch)];
  markPalaces(board, read ? read.square : []);
  markCompact(field("compact"), read ? read.square : []);
  const kinds = current.relations.kinds;
  drawFlights(board, read ? read.flights.map((flight) => ({ ...flight, label: nameIn(kinds[flight.kind], lang) })) : []);
  document.querySelector("#details .hint").hidden = read !== null;
  showPalace(field("palace-details"), { view: current, branch: read ? Number(branch) : null, language: lang, dictionary });
  showPrintFacts(field("print-facts"), { view: current, state, language: lang, dictionary });
}

function chooseMoment(level, at) {
  state.set("level", level);
  state.set("at", at);
  refocus = () => document.querySelector(`#timeline [data-level="${level}"] button[data-at="${at}"]`)?.focus();
  navigate(true);
}

function showDownloads(query) {
  for (const format of ["png", "pdf"]) field(`download-${format}`).href = `/api/board.${format}?${query}`;
  const svgLink = field("download-svg");
  const jsonLink = field("download-json");
  for (const link of [svgLink, jsonLink]) if (link.href.startsWith("blob:")) URL.revokeObjectURL(link.href);
  svgLink.href = URL.createObjectURL(new Blob([current.svg], { type: "image/svg+xml" }));
  jsonLink.href = URL.createObjectURL(new Blob([JSON.stringify(current.chart, null, 2)], { type: "application/json" }));
}

// A date-time with the browser's own UTC offset: 2026-12-15T19:50+08:00.
function localIso(date) {
  const pad = (number) => String(Math.abs(number)).padStart(2, "0");
  const offset = -date.getTimezoneOffset();
  const sign = offset < 0 ? "-" : "+";
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${
    pad(date.getMinutes())}${sign}${pad(Math.trunc(offset / 60))}:${pad(offset % 60)}`;
}

// The value of a datetime-local input for a moment of the flow, on the moment's own clock.
function localInput(iso) {
  return iso.slice(0, 16);
}

async function getJson(url) {
  const response = await fetch(url);
  return response.json();
}

start();
