// Every word the finish board's page shows, one table a language: a
// translation is one more table here (see the board's page in the docs). A
// text in {braces} is filled in by the page. The texts that come from the
// board itself (the notes of the ranking, a conflict, why the board is not
// live) are the board's own and stay as it writes them.
'use strict';

const boardWords = {
  en: {
    title: 'Finish board',
    connecting: 'connecting',
    live: 'live',
    reconnecting: 'reconnecting',
    waiting: 'waiting',
    stopped: 'stopped',
    startNumber: 'Start number',
    bigScreen: 'Big screen',
    sourceKept: 'The board keeps showing the reads taken before this.',
    conflicts: 'Start numbers read at several stations',
    latestReads: 'Latest reads',
    resultsByClass: 'Results by class',
    noReads: 'No reads yet.',
    noResults: 'No class results yet.',
    notInStartList: 'not in the start list',
    course: 'foxes {foxes}, time limit {limit}',
    counts: '{finished} finished, {out} out',
    stillOut: 'Still out',
    stillOutOf: '{class}: still out',
    nobodyOut: 'Nobody is out.',
    overBy: 'over by {time}',
    fox: 'Fox {fox}',
    foxMissed: 'Fox {fox} missed',
    foxNotOfClass: 'Fox {fox} (not of the class)',
    page: '{title} ({page}/{pages})',
    // Column headings.
    pos: 'Pos.',
    num: 'No.',
    name: 'Name',
    club: 'Club',
    class: 'Class',
    foxes: 'Foxes',
    time: 'Time',
    behind: 'Behind',
    status: 'Status',
    start: 'Start',
    left: 'Left',
    // A result's status, by the name the board gives it.
    OK: 'OK',
    Conflict: 'Conflict',
    OverTime: 'Over time',
    MissingPunch: 'Missing punch',
    DidNotFinish: 'Did not finish',
    Disqualified: 'Disqualified',
    DidNotStart: 'Did not start',
    // The big screen's stations panel.
    stationUp: '{station}',
    stationDown: '{station} not connected',
    stationBacklog: '{station}, {records} not yet in the hub',
  },
};

// The table of the language asked for (?lang=), else of the browser's first
// language that has one, else English.
const boardTable = (() => {
  const asked = [new URLSearchParams(window.location.search).get('lang') || '', ...(navigator.languages || [])];
  for (const language of asked) {
    const table = boardWords[language] || boardWords[language.split('-')[0]];
    if (table) return table;
  }
  return boardWords.en;
})();

// A word of that table (in English where the table lacks it), its
// {names} filled in from `values`; a key no table has stands for itself.
function boardSay(key, values) {
  const text = boardTable[key] !== undefined ? boardTable[key] : boardWords.en[key];
  if (text === undefined) return key;
  return text.replace(/\{(\w+)\}/g, (all, name) => String(values[name]));
}
