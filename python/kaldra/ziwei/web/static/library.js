// The library pane: save the chart on screen with a name, notes and tags; search the saved
// charts with the library's query language; open, edit or delete one (a delete can be
// undone). It reads the chart on screen from the page's URL, and opens an entry by
// loading the page with that entry's birth in the URL. A server with an access token asks
// for it once per tab.
const API = "/api/library";
// The page's own keys and the flow's options: the rest of the URL's query is the birth.
const PAGE_KEYS = new Set(["lang", "level", "palace", "at", "within", "flow_year", "flow_leap_month", "childhood"]);
const FLAGS = new Set(["leap", "standard_time"]);
const PAGE_SIZE = 20;
const TOKEN_KEY = "kaldra-library-token";

const WORDS = {
  "zh-Hans": { library: "命盘库", save: "保存当前命盘", update: "保存修改", cancel: "取消", name: "名字", tags: "标签",
    notes: "备注", search: "搜索", search_hint: "如 紫微@命宫 tag:家人 pattern:机月同梁", open: "打开", edit: "编辑",
    remove: "删除", undo: "撤销", removed: "已删除", confirm: "删除「{}」？", more: "更多", found: "共 {} 条",
    no_chart: "先排一个命盘，再保存。", saved: "已保存", token: "此服务器的命盘库需要访问令牌：", close: "关闭" },
  "zh-Hant": { library: "命盤庫", save: "保存當前命盤", update: "保存修改", cancel: "取消", name: "名字", tags: "標籤",
    notes: "備註", search: "搜尋", search_hint: "如 紫微@命宮 tag:家人 pattern:機月同梁", open: "打開", edit: "編輯",
    remove: "刪除", undo: "撤銷", removed: "已刪除", confirm: "刪除「{}」？", more: "更多", found: "共 {} 條",
    no_chart: "先排一個命盤，再保存。", saved: "已保存", token: "此伺服器的命盤庫需要存取權杖：", close: "關閉" },
  en: { library: "Library", save: "Save this chart", update: "Save changes", cancel: "Cancel", name: "Name",
    tags: "Tags", notes: "Notes", search: "Search", search_hint: "e.g. 紫微@命宫 tag:family pattern:机月同梁",
    open: "Open", edit: "Edit", remove: "Delete", undo: "Undo", removed: "Deleted", confirm: "Delete “{}”?",
    more: "More", found: "{} found", no_chart: "Draw a chart first, then save it.", saved: "Saved",
    token: "This server's library needs its access token:", close: "Close" },
};

let editing = null; // the entry the form edits, null when it saves a new one
let shown = 0; // entries listed for the current search
const pane = document.createElement("aside");

function words() {
  const lang = document.documentElement.lang;
  return WORDS[lang] ?? (lang.startsWith("zh") ? WORDS["zh-Hans"] : WORDS.en);
}

function say(key, value = "") {
  return words()[key].replace("{}", value);
}

function element(tag, attributes = {}, ...children) {
  const made = Object.assign(document.createElement(tag), attributes);
  made.append(...children);
  return made;
}

async function call(method, path, body) {
  const headers = { "Content-Type": "application/json" };
  const token = sessionStorage.getItem(TOKEN_KEY);
  if (token) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(`${API}${path}`, { method, headers, body: body && JSON.stringify(body) });
  if (response.status === 401) {
    const given = window.prompt(say("token"));
    if (!given) throw new Error((await response.json()).error);
    sessionStorage.setItem(TOKEN_KEY, given.trim());
    return call(method, path, body);
  }
  const answer = await response.json();
  if (!response.ok) throw new Error(answer.error);
  return answer;
}

// The birth on screen: the URL's query less the page's own keys.
function birthOnScreen() {
  const query = new URLSearchParams(location.search);
  const birth = {};
  for (const key of new Set(query.keys())) {
    if (PAGE_KEYS.has(key) || key.startsWith("b_")) continue; // b_: the birth compared with it
    if (key === "select") birth.select = query.getAll(key);
    else if (FLAGS.has(key)) birth[key] = ["true", "1", "on", "yes"].includes(query.get(key));
    else if (key === "longitude") birth.longitude = Number(query.get(key));
    else birth[key] = query.get(key);
  }
  return birth.birth || birth.lunar ? birth : null;
}

function open(entry) {
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(entry.birth)) {
    if (Array.isArray(value)) for (const item of value) query.append(key, item);
    else if (value !== false) query.set(key, String(value));
  }
  const lang = new URLSearchParams(location.search).get("lang");
  if (lang) query.set("lang", lang);
  location.search = query.toString();
}

function build() {
  pane.id = "library";
  pane.hidden = true;
  pane.setAttribute("aria-labelledby", "library-title");
  pane.innerHTML = `
    <h2 id="library-title" data-library="library"></h2>
    <button type="button" class="library-close" data-library="close"></button>
    <form id="library-save">
      <label><span data-library="name"></span><input name="name" required maxlength="200"></label>
      <label><span data-library="tags"></span><input name="tags" maxlength="500"></label>
      <label><span data-library="notes"></span><textarea name="notes" rows="3" maxlength="4000"></textarea></label>
      <button type="submit" id="library-submit" data-library="save"></button>
      <button type="button" id="library-cancel" data-library="cancel" hidden></button>
      <small class="error" role="alert" id="library-save-error"></small>
    </form>
    <form id="library-search" role="search">
      <label><span data-library="search"></span><input name="q" maxlength="1000"></label>
      <small class="error" role="alert" id="library-search-error"></small>
    </form>
    <p id="library-status" aria-live="polite"></p>
    <ul id="library-entries"></ul>
    <button type="button" id="library-more" data-library="more" hidden></button>`;
  document.body.append(pane);
  const toggle = element("button", { type: "button", id: "library-toggle" });
  toggle.dataset.library = "library";
  toggle.setAttribute("aria-controls", "library");
  toggle.setAttribute("aria-expanded", "false");
  document.querySelector("header")?.append(toggle);
  toggle.addEventListener("click", () => {
    pane.hidden = !pane.hidden;
    toggle.setAttribute("aria-expanded", String(!pane.hidden));
    if (pane.hidden) {
      toggle.focus();
    } else {
      pane.querySelector("[name=q]").focus();
      search(false);
    }
  });
  pane.addEventListener("keydown", (event) => {
    if (event.key === "Escape") toggle.click();
  });
  pane.querySelector(".library-close").addEventListener("click", () => toggle.click());
  pane.querySelector("#library-save").addEventListener("submit", save);
  pane.querySelector("#library-cancel").addEventListener("click", () => startEditing(null));
  pane.querySelector("#library-search").addEventListener("submit", (event) => {
    event.preventDefault();
    search(false);
  });
  pane.querySelector("#library-more").addEventListener("click", () => search(true));
  translate();
  new MutationObserver(translate).observe(document.documentElement, { attributes: true, attributeFilter: ["lang"] });
}

function translate() {
  for (const labelled of document.querySelectorAll("[data-library]")) labelled.textContent = say(labelled.dataset.library);
  pane.querySelector("[name=q]").placeholder = say("search_hint");
  pane.querySelector("#library-submit").textContent = say(editing ? "update" : "save");
}

async function save(event) {
  event.preventDefault();
  const form = event.target;
  const error = pane.querySelector("#library-save-error");
  const fields = { name: form.name.value.trim(), notes: form.notes.value,
                   tags: form.tags.value.split(/[\s,，]+/).filter(Boolean) };
  error.textContent = "";
  try {
    if (editing) {
      await call("PATCH", `/entries/${editing.uid}`, fields);
    } else {
      const birth = birthOnScreen();
      if (!birth) throw new Error(say("no_chart"));
      await call("POST", "/entries", { ...fields, birth });
    }
    startEditing(null);
    pane.querySelector("#library-status").textContent = say("saved");
    search(false);
  } catch (failure) {
    error.textContent = failure.message;
  }
}

function startEditing(entry) {
  editing = entry;
  const form = pane.querySelector("#library-save");
  form.name.value = entry?.name ?? "";
  form.tags.value = entry?.tags.join(" ") ?? "";
  form.notes.value = entry?.notes ?? "";
  pane.querySelector("#library-cancel").hidden = !entry;
  translate();
  if (entry) form.name.focus();
}

async function search(more) {
  const error = pane.querySelector("#library-search-error");
  const list = pane.querySelector("#library-entries");
  const offset = more ? shown : 0;
  const query = new URLSearchParams({ q: pane.querySelector("[name=q]").value, limit: PAGE_SIZE, offset });
  error.textContent = "";
  try {
    const page = await call("GET", `/entries?${query}`);
    if (!more) list.replaceChildren();
    list.append(...page.entries.map(item));
    shown = offset + page.entries.length;
    pane.querySelector("#library-status").textContent = say("found", page.total);
    pane.querySelector("#library-more").hidden = shown >= page.total;
  } catch (failure) {
    error.textContent = failure.message;
  }
}

function item(entry) {
  const birth = entry.birth.lunar ? `${entry.birth.lunar} ${entry.birth.time ?? entry.birth.hour ?? ""}`
    : `${entry.birth.birth}${entry.birth.time ? ` ${entry.birth.time}` : entry.birth.hour ? ` ${entry.birth.hour}` : ""}`;
  const row = element("li", { className: "library-entry" },
    element("strong", { textContent: entry.name }), " ", element("span", { textContent: birth.trim() }),
    element("span", { className: "library-tags", textContent: entry.tags.map((tag) => `#${tag}`).join(" ") }));
  if (entry.notes) row.append(element("p", { className: "library-notes", textContent: entry.notes }));
  const buttons = element("span", { className: "library-actions" });
  for (const [key, action] of [["open", () => open(entry)], ["edit", () => startEditing(entry)],
                               ["remove", () => remove(entry, row)]]) {
    const button = element("button", { type: "button", textContent: say(key) });
    button.addEventListener("click", action);
    buttons.append(button);
  }
  row.append(buttons);
  return row;
}

async function remove(entry, row) {
  if (!window.confirm(say("confirm", entry.name))) return;
  try {
    const removed = await call("DELETE", `/entries/${entry.uid}`);
    const undo = element("button", { type: "button", textContent: say("undo") });
    undo.addEventListener("click", async () => {
      await call("POST", "/restore", removed);
      search(false);
    });
    row.replaceChildren(element("span", { textContent: `${say("removed")}: ${entry.name} ` }), undo);
  } catch (failure) {
    pane.querySelector("#library-search-error").textContent = failure.message;
  }
}

build();
