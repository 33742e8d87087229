// The finish board's page: draws what the board's live stream sends. Every
// text goes in as text (textContent), never as markup.
'use strict';

(function () {
  const screenView = new URLSearchParams(window.location.search).get('view') === 'screen';
  const screenEvery = 8000; // milliseconds each big-screen page stays up
  let board = { version: 0, reads: [], ranking: [] };

  // A read whose start number the start list does not have is never ranked:
  // its row says so where the name would be.
  const readColumns = [
    ['num', 'No.', (r) => r.startNumber],
    ['name', 'Name', (r) => (r.notInStartList ? 'not in the start list' : r.name)],
    ['class', 'Class', (r) => r.class],
    ['foxes', 'Foxes', (r) => (r.foxes >= 0 ? String(r.foxes) : '')],
    ['time', 'Time', (r) => r.runTime],
    ['status', 'Status', (r) => r.status],
  ];
  const rankColumns = [
    ['pos', 'Pos.', (r) => r.position],
    ['num', 'No.', (r) => r.startNumber],
    ['name', 'Name', (r) => r.name],
    ['club', 'Club', (r) => r.club],
    ['foxes', 'Foxes', (r) => (r.foxes >= 0 ? String(r.foxes) : '')],
    ['time', 'Time', (r) => r.runTime],
    ['status', 'Status', (r) => r.status],
  ];

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function headRow(columns) {
    const tr = element('tr');
    for (const [name, title] of columns) tr.appendChild(element('th', name, title));
    return tr;
  }

  function bodyRow(columns, row) {
    const tr = element('tr', row.ok ? '' : 'error');
    if (row.notInStartList) tr.classList.add('unlisted');
    for (const [name, , value] of columns) tr.appendChild(element('td', name, value(row) || ''));
    tr.dataset.startNumber = row.startNumber;
    return tr;
  }

  function wanted(row) {
    const find = document.getElementById('find').value.trim();
    return find === '' || row.startNumber.trim().startsWith(find);
  }

  function drawReads() {
    const tbody = document.querySelector('#reads tbody');
    const rows = board.reads.filter(wanted);
    tbody.replaceChildren(...rows.map((r) => bodyRow(readColumns, r)));
    document.getElementById('reads').hidden = rows.length === 0;
    document.getElementById('no-reads').hidden = rows.length !== 0;
  }

  function courseText(result) {
    return 'foxes ' + result.foxes.join(' ') + ', time limit ' + result.timeLimit;
  }

  // Every class of the start list, ranked; while a start number is searched
  // only the classes with a row that matches.
  function drawRanking() {
    const holder = document.getElementById('classes');
    const searching = document.getElementById('find').value.trim() !== '';
    const parts = [];
    for (const result of board.ranking) {
      const rows = result.rows.filter(wanted);
      if (rows.length === 0 && searching) continue;
      const heading = element('h3', '', result.class);
      heading.appendChild(element('span', 'course', courseText(result)));
      parts.push(heading);
      if (rows.length === 0) {
        parts.push(element('p', 'empty', 'No reads yet.'));
        continue;
      }
      const table = element('table', 'class-result');
      table.appendChild(element('thead')).appendChild(headRow(rankColumns));
      const tbody = table.appendChild(element('tbody'));
      for (const row of rows) tbody.appendChild(bodyRow(rankColumns, row));
      parts.push(table);
    }
    holder.replaceChildren(...parts);
    document.getElementById('no-ranking').hidden = parts.length !== 0;
  }

  // The big screen: the latest reads, then each class with a result in
  // turn, each split into as many pages as it needs to fit the screen.
  let screenPages = [];
  let screenAt = 0;

  function screenRowsThatFit() {
    const page = document.getElementById('screen-page');
    const table = document.getElementById('screen-table');
    page.hidden = false;
    const probe = bodyRow(readColumns, { startNumber: '0', foxes: 0, ok: true });
    table.tBodies[0].replaceChildren(probe);
    const rowHeight = probe.getBoundingClientRect().height || 1;
    const room = document.querySelector('main').getBoundingClientRect().bottom -
      table.tBodies[0].getBoundingClientRect().top;
    return Math.max(1, Math.floor(room / rowHeight) - 1);
  }

  function makeScreenPages() {
    const fit = screenRowsThatFit();
    const pages = [{ title: 'Latest reads', columns: readColumns, rows: board.reads.slice(0, fit) }];
    for (const result of board.ranking) {
      if (result.rows.length === 0) continue;
      const count = Math.ceil(result.rows.length / fit);
      for (let i = 0; i < count; ++i)
        pages.push({
          title: result.class + (count > 1 ? ' (' + (i + 1) + '/' + count + ')' : ''),
          columns: rankColumns,
          rows: result.rows.slice(i * fit, (i + 1) * fit),
        });
    }
    screenPages = pages;
    if (screenAt >= pages.length) screenAt = 0;
  }

  function drawScreenPage() {
    const page = screenPages[screenAt];
    document.getElementById('screen-title').textContent = page.title;
    const table = document.getElementById('screen-table');
    table.classList.toggle('ranked', page.columns === rankColumns);
    table.tHead.replaceChildren(headRow(page.columns));
    table.tBodies[0].replaceChildren(...page.rows.map((r) => bodyRow(page.columns, r)));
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

  function draw() {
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

  let connected = null; // not yet known

  function showConnection() {
    if (connected === null) return;
    const live = connected && !board.source;
    const state = document.getElementById('connection');
    if (!connected) state.textContent = 'reconnecting';
    else if (board.source) state.textContent = board.source.state === 'waiting' ? 'waiting' : 'stopped';
    else state.textContent = 'live';
    state.classList.toggle('live', live);
  }

  function setConnection(isConnected) {
    connected = isConnected;
    showConnection();
  }

  // A change to the board: the new reads ahead of the others, each class
  // that changed (its rows from keepRows on; those before are the page's
  // own), and every other part that changed as it is now (null: gone).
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
    if (result.keepRows !== undefined) {
      result.rows = board.ranking[at].rows.slice(0, result.keepRows).concat(result.rows);
      delete result.keepRows;
    }
    if (at < 0) board.ranking.push(result);
    else board.ranking[at] = result;
  }

  // The stream sends the whole board first, then each change to it. A page
  // that lost the connection, or got a change to a board it does not have,
  // starts again from the whole board.
  function connect() {
    const source = new EventSource('/events');
    source.onopen = () => setConnection(true);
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
  draw();
  connect();
})();
