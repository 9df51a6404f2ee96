// The board is the server's SVG picture of the chart; this module makes it a control: each
// palace can be focused, named to screen readers, picked by click, Enter or Space, and left
// for its neighbour with the arrow keys. It draws the chosen palace with its related
// palaces, and its stem's flights as arrows inside the board's centre, clear of the stars.
const SVG_NS = "http://www.w3.org/2000/svg";
const INSET = 12; // pixels between the centre's edge and the arrows' ends
const SPREAD = 9; // pixels between the arrows of one palace

export function showBoard(container, svgText, { labels, onPick }) {
  container.innerHTML = svgText.replace(/^<\?xml[^>]*>\s*/, "");
  const svg = container.querySelector("svg");
  svg.removeAttribute("width");
  svg.removeAttribute("height");
  svg.append(arrowHead());
  const cells = palaceCells(svg);
  for (const cell of cells) {
    cell.rect.dataset.branch = cell.branch;
    const group = cell.group;
    group.setAttribute("tabindex", "0");
    group.setAttribute("role", "button");
    group.setAttribute("aria-label", labels[cell.branch]);
    group.setAttribute("aria-pressed", "false");
    const pick = () => onPick(cell.branch);
    cell.rect.addEventListener("click", () => { group.focus(); pick(); });
    group.addEventListener("click", pick);
    group.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        pick();
        return;
      }
      const next = neighbourTo(cells, cell, event.key);
      if (next) {
        event.preventDefault();
        next.group.focus();
      }
    });
  }
  return svg;
}

// Each palace: its group of texts and the frame drawn just before it, with the frame's box.
function palaceCells(svg) {
  return [...svg.querySelectorAll("g.palace-cell")].map((group) => {
    const rect = group.previousElementSibling;
    return { branch: Number(group.dataset.branch), group, rect, box: boxOf(rect) };
  });
}

const STEPS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

// The nearest palace in the arrow's direction on the same row or column (across the centre).
export function neighbourTo(cells, from, key) {
  const step = STEPS[key];
  if (!step) return null;
  const centre = centreOf(from.box);
  let best = null;
  let bestDistance = Infinity;
  for (const cell of cells) {
    const other = centreOf(cell.box);
    const along = (other.x - centre.x) * step[0] + (other.y - centre.y) * step[1];
    const across = Math.abs((other.x - centre.x) * step[1]) + Math.abs((other.y - centre.y) * step[0]);
    if (along <= 0 || across > 1) continue;
    if (along < bestDistance) {
      best = cell;
      bestDistance = along;
    }
  }
  return best;
}

function rectOf(svg, branch) {
  return svg.querySelector(`rect[data-branch="${branch}"]`);
}

// `related` lists the palace itself first, then the palaces that go with it.
export function markPalaces(svg, related) {
  for (const rect of svg.querySelectorAll("rect.cell")) {
    rect.classList.remove("picked", "related");
    rect.removeAttribute("data-picked");
  }
  for (const group of svg.querySelectorAll("g.palace-cell")) group.setAttribute("aria-pressed", "false");
  related.forEach((branch, index) => {
    const rect = rectOf(svg, branch);
    rect.classList.add(index === 0 ? "picked" : "related");
    rect.setAttribute("data-picked", index === 0 ? "self" : "related");
  });
  if (related.length) {
    svg.querySelector(`g.palace-cell[data-branch="${related[0]}"]`).setAttribute("aria-pressed", "true");
  }
}

// The palace the chosen flow layer takes as its life palace.
export function markFlowPalace(svg, branch) {
  for (const rect of svg.querySelectorAll("rect.flow-mark")) rect.classList.remove("flow-mark");
  if (branch !== null && branch !== undefined) rectOf(svg, branch).classList.add("flow-mark");
}

// flights: [{kind, label, source, target}], target null when the star is not placed. Every
// arrow runs inside the board's centre, from the point of the centre nearest the casting
// palace to the one nearest the receiving palace, so no arrow or label lies over a palace.
export function drawFlights(svg, flights) {
  svg.querySelector("g.flights")?.remove();
  svg.classList.toggle("with-flights", flights.length > 0);
  const layer = element("g", { class: "flights", "aria-hidden": "true" });
  const middle = boxOf(svg.querySelector("rect.centre"));
  const inner = { x: middle.x + INSET, y: middle.y + INSET, width: middle.width - 2 * INSET,
                  height: middle.height - 2 * INSET };
  flights.forEach((flight, index) => {
    if (flight.target === null) return;
    const kind = `kind-${flight.kind}`;
    const shift = (index - 1.5) * SPREAD;
    const from = anchor(inner, boxOf(rectOf(svg, flight.source)));
    if (flight.source === flight.target) {
      // A self-transformation: a small ring at the palace's side of the centre.
      const at = along(inner, from, shift * 2.4);
      const ring = inward(inner, at, 12);
      layer.append(element("circle", { class: kind, cx: ring.x, cy: ring.y, r: 8, "data-kind": flight.kind }));
      layer.append(label(inner, kind, ring.x, ring.y + 4, flight.label, 10));
      return;
    }
    const to = anchor(inner, boxOf(rectOf(svg, flight.target)));
    const start = along(inner, from, shift);
    const end = along(inner, to, shift);
    layer.append(element("line", {
      class: kind, x1: start.x, y1: start.y, x2: end.x, y2: end.y,
      "data-kind": flight.kind, "data-target": flight.target,
    }));
    const at = inward(inner, { x: start.x + (end.x - start.x) * 0.25, y: start.y + (end.y - start.y) * 0.25 }, 0);
    layer.append(label(inner, kind, at.x, at.y - 3, flight.label, 3));
  });
  svg.append(layer);
}

// The point of `inner` nearest the centre of `box`.
function anchor(inner, box) {
  const centre = centreOf(box);
  return { x: clamp(centre.x, inner.x, inner.x + inner.width), y: clamp(centre.y, inner.y, inner.y + inner.height) };
}

// A point moved along the edge of `inner` it lies on (or both ways at a corner), kept inside.
function along(inner, point, by) {
  const onSide = point.x === inner.x || point.x === inner.x + inner.width;
  const moved = onSide ? { x: point.x, y: point.y + by } : { x: point.x + by, y: point.y };
  return { x: clamp(moved.x, inner.x, inner.x + inner.width), y: clamp(moved.y, inner.y, inner.y + inner.height) };
}

// A point moved `by` pixels towards the middle of `inner`, kept inside with room for a label.
function inward(inner, point, by) {
  const middle = centreOf(inner);
  const length = Math.hypot(middle.x - point.x, middle.y - point.y) || 1;
  const moved = { x: point.x + (middle.x - point.x) / length * by, y: point.y + (middle.y - point.y) / length * by };
  return { x: clamp(moved.x, inner.x + 8, inner.x + inner.width - 8),
           y: clamp(moved.y, inner.y + 16, inner.y + inner.height - 8) };
}

function clamp(value, low, high) {
  return Math.min(Math.max(value, low), high);
}

function boxOf(rect) {
  return { x: Number(rect.getAttribute("x")), y: Number(rect.getAttribute("y")),
           width: Number(rect.getAttribute("width")), height: Number(rect.getAttribute("height")) };
}

function centreOf(box) {
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

function arrowHead() {
  const defs = element("defs", {});
  const marker = element("marker", {
    id: "arrow", viewBox: "0 0 10 10", refX: 8, refY: 5, markerWidth: 6, markerHeight: 6,
    orient: "auto-start-reverse", markerUnits: "strokeWidth",
  });
  marker.append(element("path", { d: "M0,0 L10,5 L0,10 z", fill: "context-stroke" }));
  defs.append(marker);
  return defs;
}

// A label beside x, running towards the middle of `inner` so that it stays inside it.
function label(inner, kind, x, y, content, gap) {
  const leftwards = x > inner.x + inner.width / 2;
  const node = element("text", { class: kind, x: leftwards ? x - gap : x + gap, y,
                                 "text-anchor": leftwards ? "end" : "start" });
  node.textContent = content;
  return node;
}

function element(name, attributes) {
  const node = document.createElementNS(SVG_NS, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  return node;
}
