// The chosen palace in words (its stars with brightness and transformations, borrowed
// stars, related palaces, flights, patterns and chains through it), the chosen flow
// layer, and what concerns the whole chart: patterns, chains and the legend of colours.
import { nameIn, pillarIn } from "./i18n.js";

const GROUPS = [["major", ["major"]], ["auxiliary", ["lucky", "malefic"]], ["minor", ["minor", "other"]],
                ["cycle_stars", ["cycle"]]];
// Where a transformation comes from, as the board tells them apart.
const SOURCE_MARKS = { birth_year: "", palace_stem: "self", opposite_palace_stem: "opposite" };

export function palaceLabel(palace, language, dictionary) {
  const stars = palace.stars.filter((star) => star.category === "major").map((star) => nameIn(star.name, language));
  return [nameIn(palace.name, language), pillarIn(palace.stem, palace.branch, language),
          stars.length ? stars.join(" ") : dictionary.none].join(", ");
}

export function showPalace(slot, { view, branch, language, dictionary }) {
  slot.replaceChildren();
  if (branch === null) return;
  const chart = view.chart;
  const palace = palaceAt(chart, branch);
  const read = view.relations.palaces[branch];
  const kinds = view.relations.kinds;
  const flags = [palace.is_body ? dictionary.body : "", chart.origin_palace === palace.branch.key ? dictionary.origin : "",
                 `${dictionary.decade_ages} ${palace.decade.start}–${palace.decade.end}`].filter(Boolean);
  slot.append(heading(`${nameIn(palace.name, language)} · ${pillarIn(palace.stem, palace.branch, language)}`),
              paragraph(flags.join(" · ")));
  const flowMarks = flowTransformations(view, language, dictionary);
  for (const [group, categories] of GROUPS) {
    const stars = palace.stars.filter((star) => categories.includes(star.category));
    if (!stars.length) continue;
    slot.append(heading(dictionary[group], "h3"));
    slot.append(listOf(stars.map((star) => starEntry(star, { view, language, dictionary, flowMarks })), dictionary, "stars"));
  }
  if (read.borrowed.length) {
    const names = starNames(chart);
    slot.append(heading(dictionary.borrowed, "h3"), paragraph(read.borrowed.map((key) => nameIn(names.get(key), language)).join(dictionary.list)));
  }
  slot.append(heading(dictionary.related, "h3"),
              paragraph(read.square.slice(1).map((other) => nameIn(palaceAt(chart, other).name, language)).join(dictionary.list)),
              heading(dictionary.neighbours, "h3"),
              paragraph(read.neighbours.map((other) => nameIn(palaceAt(chart, other).name, language)).join(dictionary.list)));
  slot.append(heading(dictionary.flights, "h3"));
  const names = starNames(chart);
  slot.append(listOf(read.flights.map((flight) => {
    const where = flight.target === null ? "—" : nameIn(palaceAt(chart, flight.target).name, language);
    const note = flight.self ? dictionary.flight_self : flight.opposite ? dictionary.flight_opposite : "";
    return kindEntry(flight.kind, nameIn(kinds[flight.kind], language),
                     `${nameIn(names.get(flight.star), language) || flight.star} → ${where}${note}`);
  }), dictionary));
  const key = palace.branch.key;
  slot.append(heading(dictionary.patterns_here, "h3"));
  slot.append(listOf(chart.reading.patterns.filter((found) => found.palace === key)
    .map((found) => nameIn(found.name, language)), dictionary));
  slot.append(heading(dictionary.chains_here, "h3"));
  slot.append(listOf(chart.reading.chains.filter((chain) => chain.steps.some(
    (step) => step.palace === key || step.target === key)).map((chain) => chainText(chain, chart, language, dictionary, kinds)),
  dictionary, "chains"));
}

function starEntry(star, { view, language, dictionary, flowMarks }) {
  const entry = document.createElement("li");
  const name = document.createElement("span");
  name.className = `star ${star.category}`;
  name.textContent = nameIn(star.name, language);
  entry.append(name);
  if (star.cycle) {
    const cycle = document.createElement("span");
    cycle.className = "cycle-tag";
    cycle.textContent = dictionary.cycle_tag.replace("{cycle}", nameIn(view.cycles[star.cycle], language));
    entry.append(cycle);
  }
  if (star.brightness) {
    const brightness = document.createElement("span");
    brightness.className = "brightness";
    brightness.textContent = ` ${nameIn(star.brightness.name, language)}`;
    entry.append(brightness);
  }
  for (const mark of star.transformations) {
    const where = dictionary[SOURCE_MARKS[mark.source]] ?? "";
    entry.append(" ", badge(mark.kind, where ? `${where} ${nameIn(mark.name, language)}` : nameIn(mark.name, language)));
  }
  for (const mark of flowMarks.get(star.key) ?? []) entry.append(" ", badge(mark.kind, mark.text, "flow"));
  return entry;
}

// Flow transformations by star: each chosen layer casts its own on natal stars.
function flowTransformations(view, language, dictionary) {
  const marks = new Map();
  for (const layer of view.chart.flow?.layers ?? []) {
    for (const [kind, key] of Object.entries(layer.transformations)) {
      const text = `${dictionary[layer.level]} ${nameIn(view.relations.kinds[kind], language)}`;
      marks.set(key, [...(marks.get(key) ?? []), { kind, text }]);
    }
  }
  return marks;
}

export function showFlow(slot, { view, language, dictionary }) {
  slot.replaceChildren();
  const flow = view.chart.flow;
  const layer = flow?.layers.find((item) => item.level === view.level);
  if (!layer) return;
  const chart = view.chart;
  const names = starNames(chart);
  const kinds = view.relations.kinds;
  slot.append(heading(`${dictionary[layer.level]} ${nameIn(layer.pillar.name, language)} · ${
    nameIn(palaceAt(chart, layer.palace.index).name, language)}`));
  slot.append(heading(dictionary.transformations, "h3"));
  slot.append(listOf(Object.entries(layer.transformations).map(([kind, key]) =>
    kindEntry(kind, nameIn(kinds[kind], language), nameIn(names.get(key), language) || key)), dictionary));
  slot.append(heading(dictionary.flow_stars, "h3"));
  // One line per palace: a layer lays some fifty flow stars.
  slot.append(listOf(layer.stars.flatMap((stars, branch) => stars.length ? [
    `${nameIn(palaceAt(chart, branch).name, language)}: ${stars.map((star) => nameIn(star.name, language)).join(dictionary.list)}`,
  ] : []), dictionary));
}

export function showChartWide({ patterns, chains, legend }, { view, language, dictionary }) {
  const chart = view.chart;
  patterns.replaceChildren(heading(dictionary.chart_patterns), listOf(chart.reading.patterns.map((found) =>
    patternText(found, chart, language, dictionary, view.relations.kinds)), dictionary));
  chains.replaceChildren(heading(dictionary.chart_chains), listOf(chart.reading.chains.map((chain) =>
    chainText(chain, chart, language, dictionary, view.relations.kinds)), dictionary, "chains"));
  legend.replaceChildren(heading(dictionary.legend), legendList(view.relations.kinds, language, dictionary));
}

function legendList(kinds, language, dictionary) {
  const node = document.createElement("ul");
  node.className = "legend";
  const swatches = [["major", "text"], ["lucky", "text"], ["malefic", "text"], ["minor", "text"], ["cycle", "text"],
                    ["flow", "text"], ["brightness", "text"], ["decade", "fill"], ["year", "fill"],
                    ["picked", "fill"], ["related", "fill"], ["flow_mark", "frame"]];
  for (const [name, style] of swatches) {
    const item = document.createElement("li");
    const swatch = document.createElement("span");
    swatch.className = `swatch ${style} swatch-${name}`;
    swatch.textContent = style === "text" ? "字" : "";
    item.append(swatch, ` ${dictionary[`legend_${name}`]}`);
    node.append(item);
  }
  for (const [kind, name] of Object.entries(kinds)) {
    const item = document.createElement("li");
    item.append(badge(kind, nameIn(name, language)));
    if (dictionary[`gloss_${kind}`]) item.append(` ${dictionary[`gloss_${kind}`]}`);
    node.append(item);
  }
  return node;
}

function chainText(chain, chart, language, dictionary, kinds) {
  const palaces = [chain.steps[0].palace, ...chain.steps.map((step) => step.target)]
    .map((key) => key === null ? "—" : nameIn(palaceByKey(chart, key).name, language));
  return kindEntry(chain.kind, nameIn(kinds[chain.kind], language),
                   palaces.join(" → ") + (chain.closes ? dictionary.closes : ""));
}

export function showPrintFacts(slot, { view, state, language, dictionary }) {
  const chart = view.chart;
  const flow = chart.flow;
  const facts = [`${dictionary.born}: ${chart.birth.when} ${chart.birth.zone}`];
  if (flow) {
    const layer = flow.layers.find((item) => item.level === view.level) ?? flow.layers.at(-1);
    facts.push(`${dictionary.flow_at}: ${flow.at.slice(0, 16).replace("T", " ")} · ${dictionary[layer.level]} ${
      nameIn(layer.pillar.name, language)}`);
  }
  const branch = state.get("palace");
  if (branch !== null) facts.push(palaceLabel(palaceAt(chart, Number(branch)), language, dictionary));
  slot.replaceChildren(...facts.map((fact) => paragraph(fact)));
}

function palaceAt(chart, branch) {
  return chart.palaces.find((item) => item.branch.index === Number(branch));
}

// A pattern found: its name and palace (the body palace named when it was read from there),
// then, when it does not stand whole, the stars (or a star's transformation) that break it
// and a missing support.
function patternText(found, chart, language, dictionary, kinds) {
  const from = found.read_from === "body" ? ` (${dictionary.body})` : "";
  const parts = [`${nameIn(found.name, language)} · ${nameIn(palaceByKey(chart, found.palace).name, language)}${from}`];
  if (found.broken_by?.length) {
    const english = language === "en";
    const marks = found.broken_by.map((mark) => nameIn(mark.star.name, language)
      + (mark.kind ? (english ? " " : "") + nameIn(kinds[mark.kind], language) : ""));
    parts.push(`${dictionary.pattern_broken} ${marks.join(english ? ", " : "、")}`);
  }
  if (found.unsupported) parts.push(dictionary.pattern_unsupported);
  return parts.join(" · ");
}

function palaceByKey(chart, key) {
  return chart.palaces.find((item) => item.branch.key === key);
}

function starNames(chart) {
  const names = new Map();
  for (const palace of chart.palaces) for (const star of palace.stars) names.set(star.key, star.name);
  return names;
}

function badge(kind, content, extra = "") {
  const node = document.createElement("span");
  node.className = `badge kind-${kind} ${extra}`.trim();
  node.textContent = content;
  return node;
}

function kindEntry(kind, kindName, content) {
  const node = document.createElement("span");
  node.append(badge(kind, kindName), ` ${content}`);
  return node;
}

function heading(content, tag = "h2") {
  const node = document.createElement(tag);
  node.textContent = content;
  return node;
}

function paragraph(content) {
  const node = document.createElement("p");
  node.textContent = content;
  return node;
}

function listOf(items, dictionary, className = "") {
  const node = document.createElement("ul");
  if (className) node.className = className;
  for (const item of items.length ? items : [dictionary.none]) {
    if (item instanceof HTMLLIElement) {
      node.append(item);
      continue;
    }
    const entry = document.createElement("li");
    entry.append(item);
    node.append(entry);
  }
  return node;
}
