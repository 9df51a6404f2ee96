// Words of the page itself; every name of the method (stars, palaces, cycles, options)
// and the flow levels' names come from the server.
const WORDS = {
  zh: {
    title: "紫微斗数", language: "语言", date: "出生日期", time: "时间", zone: "时区", gender: "性别",
    longitude: "经度（可选）", profile: "规则", draw: "排盘",
    download_svg: "SVG", download_png: "PNG", download_pdf: "PDF", download_json: "JSON", print: "打印",
    downloads: "下载", male: "男", female: "女", default_option: "默认",
    flights: "宫干飞化", flight_self: "（自化）", flight_opposite: "（入对宫）", cycle_tag: "（{cycle}）",
    transformations: "四化",
    flow_stars: "流曜", virtual_age: "{age}岁", list: "、", leap: "闰", month_unit: "月", day_unit: "日", none: "无",
    calendar: "历法", solar: "公历", lunar: "农历", lunar_date: "农历日期", leap_month: "闰月",
    time_mode: "时间形式", clock: "时钟", double_hour: "时辰", options: "排盘选项",
    moment: "流运时刻", today: "今天",
    major: "主星", auxiliary: "辅星与煞星", minor: "杂曜", cycle_stars: "十二神", borrowed: "借对宫主星",
    related: "三方四正", neighbours: "邻宫", patterns: "格局", patterns_here: "本宫格局", chains: "禄忌追踪",
    chains_here: "经过本宫的追踪", chart_patterns: "命盘格局", chart_chains: "命盘的禄忌追踪", legend: "图例",
    pattern_broken: "破格", pattern_unsupported: "缺辅",
    legend_major: "主星", legend_lucky: "吉星", legend_malefic: "煞星", legend_minor: "杂曜",
    legend_cycle: "十二神", legend_flow: "流曜", legend_brightness: "亮度", legend_decade: "大限命宫",
    legend_year: "流年命宫", legend_picked: "所选宫", legend_related: "三方四正", legend_flow_mark: "所选流运命宫",
    palace_hint: "点选或用键盘选择一宫", board: "命盘", timeline: "流运", closes: "（成环）",
    need_date: "请填写出生日期", need_lunar: "请填写农历日期，如 1990-4-23", need_time: "请填写出生时间",
    need_gender: "请选择性别", need_zone: "请填写时区", body: "身宫", origin: "来因宫", decade_ages: "大限",
    failed: "服务器出错，请稍后再试", born: "出生", flow_at: "流运",
    compare: "合盘", compare_hint: "另一人的出生，与上方命盘合看", compare_draw: "合盘", compare_close: "取消合盘",
    chart_a: "甲盘", chart_b: "乙盘", side_a: "甲", side_b: "乙", birth_year: "生年", palace: "宫位", stem: "宫干",
    compare_flights: "{giver}宫干飞入{receiver}", compare_landings: "{giver}禄忌入{receiver}",
    compare_legend: "每宫下方为另一盘同一地支的星曜（绿色），及另一盘生年、大限、流年禄忌落入本宫（标签）；点选一宫，另一盘标出其宫干四化的落处",
  },
  zh_hant: {
    title: "紫微斗數", language: "語言", date: "出生日期", time: "時間", zone: "時區", gender: "性別",
    longitude: "經度（可選）", profile: "規則", draw: "排盤",
    download_svg: "SVG", download_png: "PNG", download_pdf: "PDF", download_json: "JSON", print: "列印",
    downloads: "下載", male: "男", female: "女", default_option: "預設",
    flights: "宮干飛化", flight_self: "（自化）", flight_opposite: "（入對宮）", cycle_tag: "（{cycle}）",
    transformations: "四化",
    flow_stars: "流曜", virtual_age: "{age}歲", list: "、", leap: "閏", month_unit: "月", day_unit: "日", none: "無",
    calendar: "曆法", solar: "公曆", lunar: "農曆", lunar_date: "農曆日期", leap_month: "閏月",
    time_mode: "時間形式", clock: "時鐘", double_hour: "時辰", options: "排盤選項",
    moment: "流運時刻", today: "今天",
    major: "主星", auxiliary: "輔星與煞星", minor: "雜曜", cycle_stars: "十二神", borrowed: "借對宮主星",
    related: "三方四正", neighbours: "鄰宮", patterns: "格局", patterns_here: "本宮格局", chains: "祿忌追蹤",
    chains_here: "經過本宮的追蹤", chart_patterns: "命盤格局", chart_chains: "命盤的祿忌追蹤", legend: "圖例",
    pattern_broken: "破格", pattern_unsupported: "缺輔",
    legend_major: "主星", legend_lucky: "吉星", legend_malefic: "煞星", legend_minor: "雜曜",
    legend_cycle: "十二神", legend_flow: "流曜", legend_brightness: "亮度", legend_decade: "大限命宮",
    legend_year: "流年命宮", legend_picked: "所選宮", legend_related: "三方四正", legend_flow_mark: "所選流運命宮",
    palace_hint: "點選或用鍵盤選擇一宮", board: "命盤", timeline: "流運", closes: "（成環）",
    need_date: "請填寫出生日期", need_lunar: "請填寫農曆日期，如 1990-4-23", need_time: "請填寫出生時間",
    need_gender: "請選擇性別", need_zone: "請填寫時區", body: "身宮", origin: "來因宮", decade_ages: "大限",
    failed: "伺服器出錯，請稍後再試", born: "出生", flow_at: "流運",
    compare: "合盤", compare_hint: "另一人的出生，與上方命盤合看", compare_draw: "合盤", compare_close: "取消合盤",
    chart_a: "甲盤", chart_b: "乙盤", side_a: "甲", side_b: "乙", birth_year: "生年", palace: "宮位", stem: "宮干",
    compare_flights: "{giver}宮干飛入{receiver}", compare_landings: "{giver}祿忌入{receiver}",
    compare_legend: "每宮下方為另一盤同一地支的星曜（綠色），及另一盤生年、大限、流年祿忌落入本宮（標籤）；點選一宮，另一盤標出其宮干四化的落處",
  },
  en: {
    title: "Zi Wei Dou Shu", language: "Language", date: "Birth date", time: "Time", zone: "Time zone",
    gender: "Gender", longitude: "Longitude (optional)", profile: "Rules", draw: "Draw",
    download_svg: "SVG", download_png: "PNG", download_pdf: "PDF", download_json: "JSON", print: "Print",
    downloads: "Download", male: "male", female: "female", default_option: "default",
    flights: "Palace-stem flights", flight_self: ", self-cast", flight_opposite: ", into the opposite palace",
    // Parentheses are left to nothing in English: a cycle is named after its star.
    cycle_tag: " of {cycle}",
    transformations: "Transformations", flow_stars: "Flow stars", virtual_age: "age {age}", list: ", ",
    leap: "leap ",
    // The transformations keep their pinyin names (Hua Lu ..); the legend glosses them.
    gloss_lu: "prosperity", gloss_quan: "power", gloss_ke: "fame", gloss_ji: "obstacle",
    month_unit: "", day_unit: "", none: "none",
    calendar: "Calendar", solar: "solar", lunar: "lunar", lunar_date: "Lunar date (Y-M-D)",
    leap_month: "leap month", time_mode: "Time given as", clock: "clock time", double_hour: "double hour",
    options: "Chart options", moment: "Flow moment", today: "Today",
    major: "Main stars", auxiliary: "Lucky and malefic stars", minor: "Minor stars", cycle_stars: "Cycle stars",
    borrowed: "Borrowed from the opposite", related: "Opposite and trines", neighbours: "Neighbours",
    patterns: "Patterns", patterns_here: "Patterns of this palace", chains: "Hua Lu and Hua Ji chains",
    chains_here: "Chains through this palace", chart_patterns: "Patterns of the chart",
    chart_chains: "Hua Lu and Hua Ji chains of the chart", legend: "Legend",
    pattern_broken: "broken by", pattern_unsupported: "unsupported",
    legend_major: "main star", legend_lucky: "lucky star", legend_malefic: "malefic star",
    legend_minor: "minor star", legend_cycle: "cycle star", legend_flow: "flow star",
    legend_brightness: "brightness", legend_decade: "decade's life palace", legend_year: "year's life palace",
    legend_picked: "chosen palace", legend_related: "its opposite and trines",
    legend_flow_mark: "chosen period's life palace", palace_hint: "Pick a palace by click, tap or keyboard",
    board: "Chart", timeline: "Timeline", closes: " ⟲ closes",
    need_date: "Enter the birth date", need_lunar: "Enter the lunar date, e.g. 1990-4-23",
    need_time: "Enter the birth time", need_gender: "Choose a gender", need_zone: "Enter the time zone",
    body: "Body", origin: "Origin", decade_ages: "Decade", failed: "The server failed; try again later",
    born: "Born", flow_at: "Flow",
    compare: "Compare charts", compare_hint: "Another birth, read with the chart above", compare_draw: "Compare",
    compare_close: "Close the comparison", chart_a: "Chart A", chart_b: "Chart B", side_a: "A", side_b: "B",
    birth_year: "Birth year", palace: "Palace", stem: "Stem", compare_flights: "{giver}'s palace stems into {receiver}",
    compare_landings: "{giver}'s Hua Lu and Hua Ji in {receiver}",
    compare_legend: "Below each palace: the other chart's stars on the same branch (green), and the other chart's "
      + "birth-year, decade and year Hua Lu and Hua Ji landing here (tags). Pick a palace to mark where its "
      + "stem's four transformations land in the other chart",
  },
};

// One entry per script: zh and zh-Hans are the same page.
export const LANGUAGE_NAMES = { zh: "简体中文", "zh-Hant": "繁體中文", en: "English" };

// The script of a language code: the key of a name record of the JSON.
const SCRIPTS = { zh: "zh_hans", "zh-Hans": "zh_hans", "zh-Hant": "zh_hant", en: "en" };
const WORDS_BY_SCRIPT = { zh_hans: "zh", zh_hant: "zh_hant", en: "en" };
const HTML_LANGUAGES = { zh_hans: "zh-Hans", zh_hant: "zh-Hant", en: "en" };

export function scriptOf(language) {
  return SCRIPTS[language] ?? "en";
}

// The flow levels' names by script, as the server's meta gives them (its one table).
let levelNames = {};

export function useLevelNames(names) {
  levelNames = names;
}

export function words(language) {
  const script = scriptOf(language);
  return { ...WORDS[WORDS_BY_SCRIPT[script]], ...levelNames[script] };
}

// A name of the JSON in a language: one string already, or a record of every script.
export function nameIn(name, language) {
  if (!name) return "";
  if (typeof name === "string") return name;
  return name[scriptOf(language)] ?? name.en;
}

// A stem or branch record ({index, key, name}) in a language.
export function signIn(sign, language) {
  return nameIn(sign.name, language);
}

// A stem and a branch as one pillar: 丙戌, Bing-Xu.
export function pillarIn(stem, branch, language) {
  return signIn(stem, language) + (scriptOf(language) === "en" ? "-" : "") + signIn(branch, language);
}

export function translatePage(language) {
  const dictionary = words(language);
  for (const element of document.querySelectorAll("[data-text]")) {
    element.textContent = dictionary[element.dataset.text] ?? element.textContent;
  }
  for (const element of document.querySelectorAll("[data-label]")) {
    element.setAttribute("aria-label", dictionary[element.dataset.label]);
  }
  document.documentElement.lang = HTML_LANGUAGES[scriptOf(language)];
  document.title = `${dictionary.title} · kaldra`;
}
