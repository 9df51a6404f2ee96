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
  const [date, clock] = (state.get("birth") ?? "").split("T");
  field("calendar").value = state.has("lunar") ? "lunar" : "solar";
  field("time_mode").value = state.has("hour") ? "hour" : "clock";
  field("date").value = date ?? "";
  field("lunar").value = state.get("lunar") ?? "";
  field("leap").checked = state.get("leap") === "true";
  field("time").value = (clock ?? state.get("time") ?? "").slice(0, 5);
  if (state.has("hour")) field("hour").value = state.get("hour");
  for (const name of PLAIN_FIELDS) {
    if (state.has(name)) field(name).value = state.get(name);
  }
  // The zone is a real value from the start: the browser's own.
  if (!field("tz").value) field("tz").value = browserZone();
  for (const radio of document.querySelectorAll('input[name="gender"]')) {
    radio.checked = radio.value === state.get("gender");
  }
  showModes();
}

// The birth in the state's keys, or the fields the user still has to fill: {query, missing}.
export function readForm() {
  const query = new URLSearchParams();
  const missing = {};
  const lunar = field("calendar").value === "lunar";
  const byHour = field("time_mode").value === "hour";
  const date = field("date").value;
  const time = field("time").value;
  if (lunar) {
    const text = field("lunar").value.trim();
    if (!text) missing.lunar = "need_lunar";
    query.set("lunar", text);
    if (field("leap").checked) query.set("leap", "true");
  } else {
    if (!date) missing.birth = "need_date";
    query.set("birth", !byHour && time ? `${date}T${time}` : date);
  }
  if (byHour) query.set("hour", field("hour").value);
  else if (!time) missing.time = "need_time";
  else if (lunar) query.set("time", time);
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
