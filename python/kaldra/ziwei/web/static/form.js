// The birth form: filled from the page's state, checked before anything is asked of the
// server, and read back into the state's query keys.
const field = (name) => document.querySelector(`#${name}`);
// Form fields copied to and from the state as they are.
const PLAIN_FIELDS = ["tz", "longitude", "profile"];

export function browserZone() {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
}

export function showModes() {
  for (const label of document.querySelectorAll("[data-calendar]")) {
    label.hidden = label.dataset.calendar !== field("calendar").value;
  }
  for (const label of document.querySelectorAll("[data-time-mode]")) {
    label.hidden = label.dataset.timeMode !== field("time_mode").value;
  }
}

export function fillForm(state) {
  fillBirth(state, "", field, document);
  for (const name of PLAIN_FIELDS) {
    if (state.has(name)) field(name).value = state.get(name);
  }
  // The zone is a real value from the start: the browser's own.
  if (!field("tz").value) field("tz").value = browserZone();
  showModes();
}

// A birth's date, time and gender fields, named by prefix + key as the state names them
// (the page's form has no prefix, chart B's in the comparison "b_"), filled from the state.
export function fillBirth(state, prefix, find, scope) {
  const key = (name) => prefix + name;
  const [date, clock] = (state.get(key("birth")) ?? "").split("T");
  find(key("calendar")).value = state.has(key("lunar")) ? "lunar" : "solar";
  find(key("time_mode")).value = state.has(key("hour")) ? "hour" : "clock";
  find(key("date")).value = date ?? "";
  find(key("lunar")).value = state.get(key("lunar")) ?? "";
  find(key("leap")).checked = state.get(key("leap")) === "true";
  find(key("time")).value = (clock ?? state.get(key("time")) ?? "").slice(0, 5);
  if (state.has(key("hour"))) find(key("hour")).value = state.get(key("hour"));
  for (const radio of scope.querySelectorAll(`input[name="${key("gender")}"]`)) {
    radio.checked = radio.value === state.get(key("gender"));
  }
}

// The date and time of a birth's fields (named as for fillBirth) into the query's keys;
// what is still to fill into missing.
export function readBirth(query, missing, prefix, find) {
  const key = (name) => prefix + name;
  const byHour = find(key("time_mode")).value === "hour";
  const time = find(key("time")).value;
  if (find(key("calendar")).value === "lunar") {
    const text = find(key("lunar")).value.trim();
    if (!text) missing[key("lunar")] = "need_lunar";
    query.set(key("lunar"), text);
    if (find(key("leap")).checked) query.set(key("leap"), "true");
    if (!byHour && time) query.set(key("time"), time);
  } else {
    const date = find(key("date")).value;
    if (!date) missing[key("birth")] = "need_date";
    query.set(key("birth"), !byHour && time ? `${date}T${time}` : date);
  }
  if (byHour) query.set(key("hour"), find(key("hour")).value);
  else if (!time) missing[key("time")] = "need_time";
}

// The birth in the state's keys, or the fields the user still has to fill: {query, missing}.
export function readForm() {
  const query = new URLSearchParams();
  const missing = {};
  readBirth(query, missing, "", field);
  for (const name of PLAIN_FIELDS) {
    const value = field(name).value.trim();
    if (value) query.set(name, value);
  }
  if (!query.has("tz")) missing.tz = "need_zone";
  const gender = document.querySelector('input[name="gender"]:checked');
  if (gender) query.set("gender", gender.value);
  else missing.gender = "need_gender";
  return { query, missing };
}

// The input an error is about, for aria-invalid and focus.
export function inputOf(name) {
  if (name === "birth") return field("date");
  if (name === "gender") return document.querySelector('input[name="gender"]');
  return document.querySelector(`#${CSS.escape(name)}`) ?? document.querySelector(`#option-${CSS.escape(name)}`);
}

// Messages beside their fields: {field: message}. Returns the first input in error.
export function showErrors(messages) {
  for (const slot of document.querySelectorAll(".error")) slot.textContent = "";
  for (const input of document.querySelectorAll("[aria-invalid]")) input.removeAttribute("aria-invalid");
  let first = null;
  for (const [name, message] of Object.entries(messages)) {
    const slot = document.querySelector(`.error[data-for="${CSS.escape(name)}"]`)
      ?? document.querySelector('.error[data-for="form"]');
    slot.textContent = message;
    if (slot.closest("details")) slot.closest("details").open = true;
    const input = inputOf(name);
    if (input) {
      input.setAttribute("aria-invalid", "true");
      first ??= input;
    }
  }
  return first;
}
