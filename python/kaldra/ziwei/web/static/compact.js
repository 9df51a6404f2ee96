// The board for a narrow screen: the twelve palaces where the SVG board has them, each
// with its name, pillar and main stars in readable type; the chosen palace's details
// follow below the board. Cells take their places from the SVG's own cells.
import { neighbourTo } from "./board.js";
import { nameIn, pillarIn } from "./i18n.js";

export function showCompact(container, svg, { chart, language, labels, flowMarks, onPick }) {
  const cells = [];
  const nodes = gridPlaces(svg).map(({ branch, column, row }) => {
    const palace = chart.palaces.find((item) => item.branch.index === branch);
    const node = document.createElement("div");
    node.className = "palace";
    node.dataset.branch = branch;
    node.style.gridColumn = String(column + 1);
    node.style.gridRow = String(row + 1);
    node.tabIndex = 0;
    node.setAttribute("role", "button");
    node.setAttribute("aria-label", labels[branch]);
    node.setAttribute("aria-pressed", "false");
    node.append(line("name", nameIn(palace.name, language), "pillar",
                     pillarIn(palace.stem, palace.branch, language)));
    for (const star of palace.stars.filter((item) => item.category === "major")) {
      const entry = document.createElement("span");
      entry.className = "star major";
      const name = document.createElement("span");
      name.className = "star-name";
      name.textContent = nameIn(star.name, language);
      entry.append(name);
      for (const mark of star.transformations.filter((item) => item.source === "birth_year")) {
        const badge = document.createElement("span");
        badge.className = `badge kind-${mark.kind}`;
        badge.textContent = nameIn(mark.name, language).replace(/^化/, "");
        entry.append(badge);
      }
      node.append(entry);
    }
    for (const mark of flowMarks[branch] ?? []) {
      const entry = document.createElement("span");
      entry.className = "flow";
      entry.textContent = mark;
      node.append(entry);
    }
    const cell = { branch, box: { x: column, y: row, width: 1, height: 1 }, group: node };
    cells.push(cell);
    node.addEventListener("click", () => onPick(branch));
    node.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        onPick(branch);
        return;
      }
      const next = neighbourTo(cells, cell, event.key);
      if (next) {
        event.preventDefault();
        next.group.focus();
      }
    });
    return node;
  });
  const centre = document.createElement("div");
  centre.className = "centre";
  centre.style.gridColumn = "2 / span 2";
  centre.style.gridRow = "2 / span 2";
  centre.append(...centreLines(svg));
  container.replaceChildren(...nodes, centre);
}

// Each palace of the SVG board with its grid column and row, counted from 0.
export function gridPlaces(svg) {
  const rects = [...svg.querySelectorAll("g.palace-cell")].map((group) => ({
    branch: Number(group.dataset.branch), rect: group.previousElementSibling,
  }));
  const columns = sortedValues(rects, "x");
  const rows = sortedValues(rects, "y");
  return rects.map(({ branch, rect }) => ({
    branch, column: columns.indexOf(Number(rect.getAttribute("x"))), row: rows.indexOf(Number(rect.getAttribute("y"))),
  }));
}

export function markCompact(container, related) {
  for (const node of container.querySelectorAll(".palace")) {
    const index = related.indexOf(Number(node.dataset.branch));
    node.classList.toggle("picked", index === 0);
    node.classList.toggle("related", index > 0);
    node.setAttribute("aria-pressed", String(index === 0));
  }
}

// The SVG centre's facts, one line each (the board already words them in the language).
function centreLines(svg) {
  const byLine = new Map();
  for (const text of svg.querySelectorAll("g.centre text")) {
    const y = text.getAttribute("y");
    byLine.set(y, [...(byLine.get(y) ?? []), text.textContent]);
  }
  return [...byLine.values()].map((parts) => {
    const node = document.createElement("span");
    node.textContent = parts.join(" ");
    return node;
  });
}

function line(firstClass, first, secondClass, second) {
  const node = document.createElement("span");
  node.className = "title";
  const a = document.createElement("b");
  a.className = firstClass;
  a.textContent = first;
  const b = document.createElement("span");
  b.className = secondClass;
  b.textContent = second;
  node.append(a, " ", b);
  return node;
}

function sortedValues(rects, attribute) {
  return [...new Set(rects.map(({ rect }) => Number(rect.getAttribute(attribute))))].sort((a, b) => a - b);
}
