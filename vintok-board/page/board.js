// The finish board's page: draws what the board's live stream sends. Every
// text goes in as text (textContent), never as markup; every word comes from
// words.js.
'use strict';

(function () {
  const address = new URLSearchParams(window.location.search);
  const screenView = address.get('view') === 'screen';
  // A big screen may show some classes only (?classes=M21,W21) and keep each
  // page up for a time of its own (?seconds=12).
  const screenClasses = (address.get('classes') || '').split(',').filter((c) => c !== '');
  const screenSeconds = Number(address.get('seconds'));
  const screenEvery = 1000 * (screenSeconds >= 1 ? screenSeconds : 8);
  let board = { version: 0, reads: [], ranking: [] };

  const words = boardTable;
  const say = boardSay;

  // The board's clock: the page counts down to time limits on it, whatever
  // the clock of the phone says. Seconds to add to this device's clock.
  let clockOffset = 0;
  const boardNow = () => Date.now() / 1000 + clockOffset;

  function askTheClock() {
    const asked = Date.now();
    fetch('/api/clock', { cache: 'no-store' })
      .then((answer) => answer.json())
      .then((clock) => {
        const middle = (asked + Date.now()) / 2000;
        clockOffset = clock.utc - middle;
        tick();
      })
      .catch(() => {});
  }

  function twoDigits(n) {
    return String(n).padStart(2, '0');
  }

  // Seconds as h:mm:ss, as the board writes run times.
  function hms(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    return Math.floor(s / 3600) + ':' + twoDigits(Math.floor(s / 60) % 60) + ':' + twoDigits(s % 60);
  }

  // A status the words know ("OverTime"); a reader's error text as it stands.
  function statusWord(code) {
    return words[code] !== undefined || boardWords.en[code] !== undefined ? say(code) : code;
  }

  // Every column the page has: its heading's word and what a row shows in it.
  // A read whose start number the start list does not have is never ranked:
  // its row says so where the name would be.
  const columns = {
    pos: (r) => r.position,
    num: (r) => r.startNumber,
    name: (r) => (r.notInStartList ? say('notInStartList') : r.name),
    club: (r) => r.club,
    class: (r) => r.class,
    foxes: (r) => (r.foxes >= 0 ? String(r.foxes) : ''),
    time: (r) => r.runTime,
    behind: (r) => r.behind,
    // A read that could not be evaluated says why.
    status: (r) => statusWord(r.result !== undefined ? r.result : r.status),
    start: (r) => r.start,
    left: () => '',
  };
  const readColumns = ['num', 'name', 'class', 'foxes', 'time', 'status'];
  // The phone and laptop page shows the club and the splits below each row.
  const rankColumns = ['pos', 'num', 'name', 'foxes', 'time', 'behind', 'status'];
  const screenRankColumns = ['pos', 'num', 'name', 'club', 'foxes', 'time', 'behind', 'status'];
  const outColumns = ['num', 'name', 'start', 'left'];
  const screenOutColumns = ['num', 'name', 'club', 'start', 'left'];

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function headRow(names) {
    const tr = element('tr');
    for (const name of names) tr.appendChild(element('th', name, say(name)));
    return tr;
  }

  function bodyRow(names, row) {
    const tr = element('tr', row.ok === false ? 'error' : '');
    if (row.notInStartList) tr.classList.add('unlisted');
    for (const name of names) {
      const cell = tr.appendChild(element('td', name, columns[name](row) || ''));
      if (name === 'left') cell.dataset.deadline = String(row.deadline);
    }
    // The reader's own error lines, for whoever points at the word.
    if (row.result !== undefined && row.status !== 'OK') tr.title = row.status;
    tr.dataset.startNumber = row.startNumber;
    return tr;
  }

  // The club and the foxes of a result in the order they were found, each
  // with its time from the start, then those missed.
  function detailRow(names, row) {
    const tr = element('tr', 'detail');
    const cell = tr.appendChild(element('td'));
    cell.colSpan = names.length;
    const parts = [];
    if (row.club) parts.push(element('span', 'club', row.club));
    for (const split of row.splits || []) {
      const key = split.kind === 'missing' ? 'foxMissed' : split.kind === 'additional' ? 'foxNotOfClass' : 'fox';
      const text = say(key, { fox: split.fox }) + (split.time ? ' ' + split.time : '');
      parts.push(element('span', 'split ' + split.kind, text));
    }
    parts.forEach((part, i) => {
      if (i > 0) cell.appendChild(document.createTextNode(' '));
      cell.appendChild(part);
    });
    return tr;
  }

  function table(className, names, rows, withDetail) {
    const node = element('table', className);
    node.appendChild(element('thead')).appendChild(headRow(names));
    const tbody = node.appendChild(element('tbody'));
    for (const row of rows) {
      tbody.appendChild(bodyRow(names, row));
      if (withDetail) tbody.appendChild(detailRow(names, row));
    }
    return node;
  }

  function wanted(row) {
    const find = document.getElementById('find').value.trim();
    return find === '' || row.startNumber.trim().startsWith(find);
  }

  function drawReads() {
    const reads = document.getElementById('reads');
    const rows = board.reads.filter(wanted);
    reads.tHead.replaceChildren(headRow(readColumns));
    reads.tBodies[0].replaceChildren(...rows.map((r) => bodyRow(readColumns, r)));
    reads.hidden = rows.length === 0;
    document.getElementById('no-reads').hidden = rows.length !== 0;
  }

  function courseText(result) {
    return say('course', { foxes: result.foxes.join(' '), limit: result.timeLimit });
  }

  function countsText(result) {
    return say('counts', { finished: result.finished || 0, out: (result.out || []).length });
  }

  // Every class of the start list, ranked, with who of it is still out;
  // while a start number is searched only the classes with a row that matches.
  function drawRanking() {
    const holder = document.getElementById('classes');
    const searching = document.getElementById('find').value.trim() !== '';
    const parts = [];
    for (const result of board.ranking) {
      const rows = result.rows.filter(wanted);
      const out = (result.out || []).filter(wanted);
      if (rows.length === 0 && out.length === 0 && searching) continue;
      const heading = element('h3', '', result.class);
      heading.appendChild(element('span', 'course', courseText(result)));
      parts.push(heading);
      parts.push(element('p', 'counts', countsText(result)));
      if (rows.length !== 0) parts.push(table('class-result', rankColumns, rows, true));
      if (out.length !== 0) {
        parts.push(element('h4', 'still-out', say('stillOut')));
        parts.push(table('still-out', outColumns, out, false));
      }
    }
    holder.replaceChildren(...parts);
    document.getElementById('no-ranking').hidden = parts.length !== 0;
    tick();
  }

  // The big screen: the latest reads, then each class with a result in
  // turn and who of it is still out, each split into as many pages as it
  // needs to fit the screen.
  let screenPages = [];
  let screenAt = 0;

  function shownOnScreen(className) {
    return screenClasses.length === 0 || screenClasses.includes(className);
  }

  function screenRowsThatFit() {
    const page = document.getElementById('screen-page');
    const screenTable = document.getElementById('screen-table');
    page.hidden = false;
    screenTable.tHead.replaceChildren(headRow(readColumns));
    const probe = bodyRow(readColumns, { startNumber: '0', foxes: 0, ok: true });
    screenTable.tBodies[0].replaceChildren(probe);
    const rowHeight = probe.getBoundingClientRect().height || 1;
    const room = window.innerHeight - screenTable.tBodies[0].getBoundingClientRect().top;
    return Math.max(1, Math.floor(room / rowHeight));
  }

  function pagesOf(title, names, rows, fit) {
    const count = Math.max(1, Math.ceil(rows.length / fit));
    const pages = [];
    for (let i = 0; i < count; ++i)
      pages.push({
        title: count > 1 ? say('page', { title: title, page: i + 1, pages: count }) : title,
        names: names,
        rows: rows.slice(i * fit, (i + 1) * fit),
      });
    return pages;
  }

  function makeScreenPages() {
    const fit = screenRowsThatFit();
    const reads = board.reads.filter((r) => shownOnScreen(r.class));
    const pages = [{ title: say('latestReads'), names: readColumns, rows: reads.slice(0, fit) }];
    for (const result of board.ranking) {
      if (!shownOnScreen(result.class)) continue;
      const title = result.class + ' \u00b7 ' + countsText(result);
      if (result.rows.length !== 0) pages.push(...pagesOf(title, screenRankColumns, result.rows, fit));
      const out = result.out || [];
      if (out.length !== 0)
        pages.push(...pagesOf(say('stillOutOf', { class: result.class }), screenOutColumns, out, fit));
    }
    screenPages = pages;
    if (screenAt >= pages.length) screenAt = 0;
  }

  function drawScreenPage() {
    const page = screenPages[screenAt];
    document.getElementById('screen-title').textContent = page.title;
    const screenTable = document.getElementById('screen-table');
    screenTable.tHead.replaceChildren(headRow(page.names));
    screenTable.tBodies[0].replaceChildren(...page.rows.map((r) => bodyRow(page.names, r)));
    tick();
  }

  // Reads of one start number at several stations: both are kept, and the
  // organiser has to look.
  function drawConflicts() {
    const conflicts = board.conflicts || [];
    document
      .getElementById('conflict-list')
      .replaceChildren(...conflicts.map((c) => element('li', 'conflict', c.text)));
    document.getElementById('conflicts').hidden = conflicts.length === 0;
  }

  // What the ranking tells besides its rows, as vintok-results writes it
  // below the classes: results held for a decision first.
  function drawNotes() {
    const groups = board.notes || [];
    const section = document.getElementById('notes');
    section.replaceChildren();
    for (const group of groups) {
      section.appendChild(element('h2', '', group.heading));
      const list = element('ul');
      list.replaceChildren(...group.lines.map((line) => element('li', 'note', line)));
      section.appendChild(list);
    }
    section.hidden = groups.length === 0;
  }

  // An archive not there yet, or one that can no longer be followed: said
  // above everything, and the badge is not "live" meanwhile.
  function drawSource() {
    const source = board.source;
    document.getElementById('source-state').hidden = !source;
    document.getElementById('source-text').textContent = source ? source.text : '';
    document.getElementById('source-kept').hidden = !source || source.state !== 'stopped';
    showConnection();
  }

  function drawEvent() {
    const name = board.event && board.event.name ? board.event.name : say('title');
    document.getElementById('event-name').textContent = name;
    document.title = name;
  }

  function draw() {
    drawEvent();
    drawSource();
    drawConflicts();
    drawNotes();
    if (screenView) {
      makeScreenPages();
      drawScreenPage();
    } else {
      drawReads();
      drawRanking();
    }
    document.body.dataset.version = String(board.version);
  }

  // Once a second: the board's clock on the big screen, and the time each
  // competitor still out has left before the class's time limit.
  function tick() {
    const now = boardNow();
    if (screenView && board.event) {
      const local = new Date((Math.floor(now) + 3600 * board.event.utcOffset) * 1000);
      document.getElementById('clock').textContent =
        twoDigits(local.getUTCHours()) + ':' + twoDigits(local.getUTCMinutes()) + ':' +
        twoDigits(local.getUTCSeconds());
      document.getElementById('clock').hidden = false;
    }
    for (const cell of document.querySelectorAll('td.left')) {
      const left = Number(cell.dataset.deadline) - now;
      cell.textContent = left > 0 ? hms(Math.ceil(left)) : say('overBy', { time: hms(-left) });
      cell.parentElement.classList.toggle('overdue', left <= 0);
    }
  }

  let connected = null; // not yet known

  function showConnection() {
    if (connected === null) return;
    const live = connected && !board.source;
    const state = document.getElementById('connection');
    if (!connected) state.textContent = say('reconnecting');
    else if (board.source) state.textContent = say(board.source.state === 'waiting' ? 'waiting' : 'stopped');
    else state.textContent = say('live');
    state.classList.toggle('live', live);
  }

  function setConnection(isConnected) {
    connected = isConnected;
    showConnection();
  }

  // A change to the board: the new reads ahead of the others, each class
  // that changed (its rows from keepRows on; those before are the page's
  // own, and so are its last keepLast rows at their new positions), and
  // every other part that changed as it is now (null: gone).
  function applyChange(change) {
    for (const [key, value] of Object.entries(change)) {
      if (key === 'from') continue;
      if (key === 'reads') board.reads = value.concat(board.reads);
      else if (key === 'ranking') value.forEach(applyClassChange);
      else if (value === null) delete board[key];
      else board[key] = value;
    }
  }

  function applyClassChange(result) {
    const at = board.ranking.findIndex((r) => r.class === result.class);
    if (result.keepRows !== undefined || result.keepLast !== undefined) {
      const had = board.ranking[at].rows;
      const moved = had
        .slice(had.length - (result.keepLast || 0))
        .map((row, i) => Object.assign({}, row, { position: result.positions[i] }));
      result.rows = had.slice(0, result.keepRows || 0).concat(result.rows, moved);
      delete result.keepRows;
      delete result.keepLast;
      delete result.positions;
    }
    if (at < 0) board.ranking.push(result);
    else board.ranking[at] = result;
  }

  // The stream sends the whole board first, then each change to it. A page
  // that lost the connection, or got a change to a board it does not have,
  // starts again from the whole board.
  function connect() {
    const source = new EventSource('/events');
    source.onopen = () => {
      setConnection(true);
      askTheClock();
    };
    source.onmessage = (event) => {
      board = JSON.parse(event.data);
      draw();
    };
    source.addEventListener('change', (event) => {
      const change = JSON.parse(event.data);
      if (change.from !== board.version) {
        source.close();
        connect();
        return;
      }
      applyChange(change);
      draw();
    });
    source.onerror = () => {
      setConnection(false);
      if (source.readyState === EventSource.CLOSED) setTimeout(connect, 2000);
    };
  }

  for (const node of document.querySelectorAll('[data-word]')) node.textContent = say(node.dataset.word);
  document.documentElement.lang = Object.keys(boardWords).find((k) => boardWords[k] === words);
  document.body.classList.toggle('screen', screenView);
  document.getElementById('search').addEventListener('submit', (event) => event.preventDefault());
  document.getElementById('find').addEventListener('input', draw);
  if (screenView) {
    setInterval(() => {
      if (screenPages.length === 0) return;
      screenAt = (screenAt + 1) % screenPages.length;
      drawScreenPage();
    }, screenEvery);
    window.addEventListener('resize', draw);
  }
  // The countdown runs on a timeout chain, not an interval: a big screen's
  // page time (an interval) must not hurry it.
  (function everySecond() {
    tick();
    setTimeout(everySecond, 1000 - (Date.now() % 1000));
  })();
  draw();
  connect();
})();
