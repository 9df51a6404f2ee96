// The timeline: a row of decades, then the years of the chosen decade, its months, days
// and hours, as the view's rows give them. Choosing a period sets the flow moment and the
// level whose marks the board shows.
import { pillarIn, signIn } from "./i18n.js";

export function showTimeline(container, { rows, level, language, words, choose }) {
  const depth = level ? Object.keys(rows).indexOf(level) : -1;
  container.replaceChildren(...Object.entries(rows).map(([rowLevel, items], index) => {
    const row = document.createElement("div");
    row.className = "row";
    row.dataset.level = rowLevel;
    row.setAttribute("role", "group");
    row.setAttribute("aria-label", words[rowLevel]);
    const title = document.createElement("span");
    title.textContent = words[rowLevel];
    row.append(title);
    for (const item of items) {
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = label(rowLevel, item, language, words);
      button.dataset.at = item.at;
      button.setAttribute("aria-pressed", String(item.current && index <= depth));
      button.addEventListener("click", () => choose(rowLevel, item.at));
      row.append(button);
    }
    return row;
  }));
}

function label(level, item, language, words) {
  const pillar = item.stem ? pillarIn(item.stem, item.branch, language) : "";
  switch (level) {
    case "decade":
      return `${item.start_age}–${item.end_age} ${signIn(item.branch, language)}`;
    case "year":
      return `${item.year} ${pillar} ${words.virtual_age.replace("{age}", item.virtual_age)}`;
    case "month":
      return `${item.is_leap ? words.leap : ""}${item.month}${words.month_unit} ${pillar}`;
    case "day":
      return `${item.day}${words.day_unit} ${pillar}`;
    default:
      return pillar;
  }
}
