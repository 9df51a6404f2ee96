// The chart on screen read with a second birth (合盘): a form of its own for chart B, then
// both boards side by side, each palace with the other chart's stars on its branch and the
// other's 禄 and 忌 landing there, and each chart's palace stems flown into the other. Chart
// B lives in the URL's query under b_ keys beside chart A's, so a link reopens both.
import { neighbourTo } from "./board.js";
import { gridPlaces } from "./compact.js";
import { browserZone, fillBirth, readBirth } from "./form.js";
import { nameIn, pillarIn, scriptOf, signIn, words } from "./i18n.js";

// The URL's keys that are the page's own, not a birth's: left out of the API's query.
const PAGE_KEYS = new Set(["lang", "level", "palace", "at", "within"]);
const PREFIX = "b_";
const KEYS = ["birth", "lunar", "leap", "time", "hour", "tz", "gender"].map((key) => PREFIX + key);
const CATEGORIES = ["major", "lucky", "malefic"]; // the stars a cell lists; the API's answer has all
const HOURS = [..."子丑寅卯辰巳午未申酉戌亥", "早子", "晚子"];
const section = document.createElement("section");
const field = (name) => section.querySelector(`#${name}`);
let shown = null; // the chart on screen: {language, at}
let renders = 0; // the latest comparison asked for: an older answer arriving late is dropped
let drawn = null; // the comparison on screen: {data, language}

function build() {
  section.id = "compare";
  section.hidden = true;
  section.setAttribute("aria-labelledby", "compare-title");
  section.innerHTML = `
    <h2 id="compare-title" data-text="compare"></h2>
    <form id="compare-form" novalidate>
      <fieldset>
        <p class="hint" data-text="compare_hint"></p>
        <label><span data-text="calendar"></span>
          <select id="b_calendar"><option value="solar" data-text="solar"></option>
            <option value="lunar" data-text="lunar"></option></select></label>
        <label data-b-calendar="solar"><span data-text="date"></span><input id="b_date" type="date">
          <small class="error" data-b-for="b_birth" role="alert"></small></label>
        <label data-b-calendar="lunar" hidden><span data-text="lunar_date"></span><input id="b_lunar" autocomplete="off">
          <small class="error" data-b-for="b_lunar" role="alert"></small></label>
        <label data-b-calendar="lunar" hidden class="inline"><input id="b_leap" type="checkbox">
          <span data-text="leap_month"></span></label>
        <label><span data-text="time_mode"></span>
          <select id="b_time_mode"><option value="clock" data-text="clock"></option>
            <option value="hour" data-text="double_hour"></option></select></label>
        <label data-b-time-mode="clock"><span data-text="time"></span><input id="b_time" type="time">
          <small class="error" data-b-for="b_time" role="alert"></small></label>
        <label data-b-time-mode="hour" hidden><span data-text="double_hour"></span>
          <select id="b_hour">${HOURS.map((hour) => `<option>${hour}</option>`).join("")}</select>
          <small class="error" data-b-for="b_hour" role="alert"></small></label>
        <label><span data-text="zone"></span><input id="b_tz" list="zones" autocomplete="off">
          <small class="error" data-b-for="b_tz" role="alert"></small></label>
        <fieldset class="choice"><legend data-text="gender"></legend>
          <label class="inline"><input type="radio" name="b_gender" value="female"> <span data-text="female"></span></label>
          <label class="inline"><input type="radio" name="b_gender" value="male"> <span data-text="male"></span></label>
          <small class="error" data-b-for="b_gender" role="alert"></small></fieldset>
        <small class="error" data-b-for="form" role="alert"></small>
        <span class="buttons"><button type="submit" data-text="compare_draw"></button>
          <button type="button" id="compare-close" data-text="compare_close" hidden></button></span>
      </fieldset>
    </form>
    <div id="compare-view" hidden></div>`;
  document.querySelector("main").append(section);
  for (const select of [field("b_calendar"), field("b_time_mode")]) select.addEventListener("change", showModes);
  field("compare-form").addEventListener("submit", submit);
  field("compare-close").addEventListener("click", () => {
    const state = new URLSearchParams(location.search);
    for (const key of KEYS) state.delete(key);
    history.pushState(null, "", `${location.pathname}?${state}`);
    load();
  });
  document.addEventListener("chart-drawn", (event) => {
    shown = event.detail;
    section.hidden = false;
    fillForm();
    load();
  });
  document.addEventListener("chart-cleared", () => {
    shown = null;
    renders += 1;
    section.hidden = true;
  });
}

function showModes() {
  for (const label of section.querySelectorAll("[data-b-calendar]")) {
    label.hidden = label.dataset.bCalendar !== field("b_calendar").value;
  }
  for (const label of section.querySelectorAll("[data-b-time-mode]")) {
    label.hidden = label.dataset.bTimeMode !== field("b_time_mode").value;
  }
}

// The form from chart B's keys of the URL; a form without them keeps what was typed.
function fillForm() {
  const state = new URLSearchParams(location.search);
  if (state.has("b_birth") || state.has("b_lunar")) {
    fillBirth(state, PREFIX, field, section);
    field("b_tz").value = state.get("b_tz") ?? "";
  }
  if (!field("b_tz").value) field("b_tz").value = browserZone();
  showModes();
}

// Chart B's keys from the form, or the fields still to fill: {query, missing}.
function readForm() {
  const query = new URLSearchParams();
  const missing = {};
  readBirth(query, missing, PREFIX, field);
  const zone = field("b_tz").value.trim();
  if (zone) query.set("b_tz", zone);
  else missing.b_tz = "need_zone";
  const gender = section.querySelector('input[name="b_gender"]:checked');
  if (gender) query.set("b_gender", gender.value);
  else missing.b_gender = "need_gender";
  return { query, missing };
}

function submit(event) {
  event.preventDefault();
  const dictionary = words(shown?.language ?? "zh");
  const { query, missing } = readForm();
  if (Object.keys(missing).length) {
    showErrors(Object.fromEntries(Object.entries(missing).map(([name, word]) => [name, dictionary[word]])));
    return;
  }
  const state = new URLSearchParams(location.search);
  for (const key of KEYS) state.delete(key);
  for (const [key, value] of query) state.set(key, value);
  history.pushState(null, "", `${location.pathname}?${state}`);
  load();
}

// Messages beside chart B's fields: {field: message}; chart A's errors go below the form.
function showErrors(messages) {
  for (const slot of section.querySelectorAll("[data-b-for]")) slot.textContent = "";
  for (const input of section.querySelectorAll("[aria-invalid]")) input.removeAttribute("aria-invalid");
  for (const [name, message] of Object.entries(messages)) {
    const slot = section.querySelector(`[data-b-for="${CSS.escape(name)}"]`) ?? section.querySelector('[data-b-for="form"]');
    slot.textContent = message;
    const input = name === "b_gender" ? section.querySelector('input[name="b_gender"]')
      : section.querySelector(`#${CSS.escape(name === "b_birth" ? "b_date" : name)}`);
    input?.setAttribute("aria-invalid", "true");
  }
}

async function load() {
  const state = new URLSearchParams(location.search);
  const view = field("compare-view");
  const compared = state.has("b_birth") || state.has("b_lunar");
  field("compare-close").hidden = !compared;
  showErrors({});
  if (!compared || !shown) {
    renders += 1;
    view.hidden = true;
    view.replaceChildren();
    return;
  }
  const query = new URLSearchParams();
  for (const [key, value] of state) if (!PAGE_KEYS.has(key)) query.append(key, value);
  query.set("lang", shown.language);
  if (shown.at) query.set("at", shown.at);
  const ticket = ++renders;
  view.classList.add("stale");
  const response = await fetch(`/api/compare?${query}`);
  const answer = await response.json().catch(() => ({}));
  if (ticket !== renders) return;
  view.classList.remove("stale");
  if (!response.ok) {
    view.hidden = true;
    showErrors({ [answer.field?.startsWith(PREFIX) ? answer.field : "form"]: answer.error ?? words(shown.language).failed });
    return;
  }
  view.hidden = false;
  drawn = { data: answer, language: shown.language };
  draw(view, answer, shown.language);
}

function draw(view, data, language) {
  const dictionary = words(language);
  const places = gridPlaces(document.querySelector("#board svg"));
  const boards = element("div", "compare-boards");
  boards.append(board("a", data, data.b_into_a, places, language, dictionary),
                board("b", data, data.a_into_b, places, language, dictionary));
  const tables = element("div", "compare-tables");
  tables.append(flights(data, "a", data.a_into_b, language, dictionary),
                flights(data, "b", data.b_into_a, language, dictionary));
  view.replaceChildren(element("p", "hint", dictionary.compare_legend), boards, tables);
}

const OTHER = { a: "b", b: "a" };

// One chart's board: each palace with its own stars, the other chart's stars on its branch
// and the other's 禄 and 忌 landing there.
function board(side, data, incoming, places, language, dictionary) {
  const chart = data.charts[side];
  const other = OTHER[side];
  const grid = element("div", `compare-board side-${side}`);
  grid.setAttribute("role", "group");
  grid.setAttribute("aria-label", dictionary[`chart_${side}`]);
  const cells = [];
  for (const palace of chart.palaces) {
    const place = places.find((item) => item.branch === palace.branch.index);
    const cell = element("div", "palace");
    cell.dataset.branch = palace.branch.key;
    cell.style.gridColumn = String(place.column + 1);
    cell.style.gridRow = String(place.row + 1);
    cell.tabIndex = 0;
    cell.setAttribute("role", "button");
    cell.setAttribute("aria-pressed", "false");
    cell.setAttribute("aria-label", `${dictionary[`chart_${side}`]} ${nameIn(palace.name, language)} `
                      + pillarIn(palace.stem, palace.branch, language));
    const entry = { group: cell, box: { x: place.column, y: place.row, width: 1, height: 1 } };
    cells.push(entry);
    cell.addEventListener("click", () => pick(side, palace.branch.key));
    cell.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        pick(side, palace.branch.key);
        return;
      }
      const next = neighbourTo(cells, entry, event.key);
      if (next) {
        event.preventDefault();
        next.group.focus();
      }
    });
    const title = element("div", "title");
    title.append(element("b", "", nameIn(palace.name, language)), " ",
                 element("span", "pillar", pillarIn(palace.stem, palace.branch, language)));
    cell.append(title, starLine(palace.stars, "own", language));
    const received = incoming.stars.find((entry) => entry.branch === palace.branch.key);
    const line = starLine(received.stars, "other", language);
    if (!line.childElementCount) line.append(dictionary.none);
    line.prepend(element("span", `tag side-${other}`, dictionary[`side_${other}`]), " ");
    cell.append(line);
    for (const landing of incoming.landings.filter((item) => item.target === palace.branch.key)) {
      const level = landing.level === "birth_year" ? dictionary.birth_year : dictionary[landing.level];
      const source = [dictionary[`side_${other}`], level, nameIn(data.kinds[landing.kind], language)];
      const star = nameIn(landing.star.name, language);
      cell.append(element("span", `badge kind-${landing.kind}`, scriptOf(language) === "en"
        ? `${source.join(" ")}: ${star}` : `${source.join("")} ${star}`));
    }
    grid.append(cell);
  }
  grid.append(centre(side, data, language, dictionary));
  return grid;
}

// A palace picked on one board: the palaces of the other board where its stem's four
// transformations land are marked, each with a tag of the kind.
function pick(side, branch) {
  const view = field("compare-view");
  for (const node of view.querySelectorAll(".flight-mark")) node.remove();
  for (const cell of view.querySelectorAll(".compare-board .palace")) {
    cell.classList.remove("picked", "receives");
    cell.setAttribute("aria-pressed", "false");
  }
  const { data, language } = drawn;
  const dictionary = words(language);
  const other = OTHER[side];
  const cellOf = (board, key) => view.querySelector(`.compare-board.side-${board} .palace[data-branch="${key}"]`);
  const picked = cellOf(side, branch);
  picked.classList.add("picked");
  picked.setAttribute("aria-pressed", "true");
  const palace = data.charts[side].palaces.find((item) => item.branch.key === branch);
  const flights = (side === "a" ? data.a_into_b : data.b_into_a).flights.find((item) => item.branch === branch);
  for (const flight of flights.flights.filter((item) => item.target !== null)) {
    const target = cellOf(other, flight.target);
    target.classList.add("receives");
    const source = [dictionary[`side_${side}`], nameIn(palace.name, language), nameIn(data.kinds[flight.kind], language)];
    const star = nameIn(flight.star.name, language);
    target.append(element("span", `badge flight-mark kind-${flight.kind}`, scriptOf(language) === "en"
      ? `${source.join(" ")}: ${star}` : `${source.join("")} ${star}`));
  }
}

function starLine(stars, kind, language) {
  const line = element("div", `stars ${kind}`);
  for (const star of stars.filter((item) => CATEGORIES.includes(item.category))) {
    line.append(element("span", `star ${star.category}`, nameIn(star.name, language)), " ");
  }
  return line;
}

function centre(side, data, language, dictionary) {
  const chart = data.charts[side];
  const node = element("div", "centre");
  node.style.gridColumn = "2 / span 2";
  node.style.gridRow = "2 / span 2";
  const life = chart.palaces[0];
  node.append(element("h3", "", dictionary[`chart_${side}`]),
              element("span", "", `${dictionary.born} ${chart.birth.when.slice(0, 16).replace("T", " ")}`),
              element("span", "", `${chart.birth.zone} · ${dictionary[chart.birth.gender]}`),
              element("span", "", `${nameIn(life.name, language)} ${pillarIn(life.stem, life.branch, language)}`));
  for (const layer of data.flows[side]?.layers ?? []) {
    node.append(element("span", "", `${dictionary[layer.level]} ${layer.pillar.name}`));
  }
  return node;
}

// One chart's palace stems flown into the other, as a table: palace, stem, then each kind.
function flights(data, giver, crossing, language, dictionary) {
  const receiver = OTHER[giver];
  const box = element("div", "compare-flights");
  const title = dictionary.compare_flights.replace("{giver}", dictionary[`chart_${giver}`])
    .replace("{receiver}", dictionary[`chart_${receiver}`]);
  box.append(element("h3", "", title));
  const table = element("table", "");
  const head = element("tr", "");
  head.append(...[dictionary.palace, dictionary.stem, ...Object.values(data.kinds).map((name) => nameIn(name, language))]
    .map((text) => element("th", "", text)));
  table.append(head);
  const branches = new Map(data.charts[giver].palaces.map((palace) => [palace.branch.key, palace.branch]));
  const where = (flight) => (flight.target === null ? "—"
    : `${nameIn(flight.target_palace, language)} ${signIn(branches.get(flight.target), language)}`);
  for (const entry of crossing.flights) {
    const row = element("tr", "");
    row.append(element("th", "", `${nameIn(entry.palace, language)} ${signIn(branches.get(entry.branch), language)}`),
               element("td", "", signIn(entry.stem, language)));
    for (const flight of entry.flights) {
      const cell = element("td", `kind-text-${flight.kind}`);
      cell.textContent = `${nameIn(flight.star.name, language)} → ${where(flight)}`;
      row.append(cell);
    }
    table.append(row);
  }
  const scroll = element("div", "scroll");
  scroll.append(table);
  box.append(scroll);
  return box;
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

build();
