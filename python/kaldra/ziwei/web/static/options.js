// The chart, school and flow options in words: each group of the server's option table
// as a fieldset, each option with its name, a one-line description and its choices named
// in the page's language, the default choice said as such.
import { nameIn } from "./i18n.js";

// table: {groups: [{key, title, options: [{param, kind, title, about, default, choices: [{value, name}]}]}]}
export function showOptions(container, table, { language, dictionary }) {
  container.replaceChildren(...table.groups.map((group) => {
    const box = document.createElement("fieldset");
    box.className = "option-group";
    box.dataset.group = group.key;
    const legend = document.createElement("legend");
    legend.textContent = nameIn(group.title, language);
    box.append(legend, ...group.options.map((option) => optionField(option, language, dictionary)));
    return box;
  }));
}

function optionField(option, language, dictionary) {
  const label = document.createElement("label");
  label.className = "option";
  const title = document.createElement("span");
  title.className = "option-title";
  title.textContent = nameIn(option.title, language);
  const about = document.createElement("small");
  about.className = "option-about";
  about.id = `about-${option.param}`;
  about.textContent = nameIn(option.about, language);
  const select = document.createElement("select");
  select.id = `option-${option.param}`;
  select.dataset.param = option.param;
  select.dataset.kind = option.kind;
  select.setAttribute("aria-describedby", about.id);
  select.append(...option.choices.map((choice) => {
    const name = nameIn(choice.name, language);
    return new Option(choice.value === option.default ? `${name} (${dictionary.default_option})` : name, choice.value);
  }));
  select.value = option.default;
  const error = document.createElement("small");
  error.className = "error";
  error.dataset.for = option.param;
  error.setAttribute("role", "alert");
  label.append(title, select, about, error);
  return label;
}

function optionsOf(table) {
  return new Map(table.groups.flatMap((group) => group.options.map((option) => [option.param, option])));
}

// The options the form sets apart from their defaults, as query keys.
export function chosenOptions(container, table, query) {
  const options = optionsOf(table);
  for (const select of container.querySelectorAll("select[data-param]")) {
    const option = options.get(select.dataset.param);
    if (!option || select.value === option.default) continue;
    if (option.kind === "rule") query.append("select", `${option.param}=${select.value}`);
    else query.set(option.param, select.value);
  }
}

export function fillOptions(container, table, state) {
  const options = optionsOf(table);
  const rules = new Map(state.getAll("select").map((choice) => choice.split("=")));
  for (const select of container.querySelectorAll("select[data-param]")) {
    const option = options.get(select.dataset.param);
    const chosen = option.kind === "rule" ? rules.get(option.param) : state.get(option.param);
    select.value = option.choices.some((choice) => choice.value === chosen) ? chosen : option.default;
  }
}

// The query keys of the named options: the page passes them on to the API.
export function namedParams(table) {
  return table.groups.flatMap((group) => group.options.filter((option) => option.kind !== "rule")
    .map((option) => option.param));
}
