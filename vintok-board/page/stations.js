// The stations panel of the big screen: each station of the hub, whether it
// is connected and how many records its archive holds that the hub does not
// yet have, from /api/stations every 5 s. It stays hidden where the board
// shows one archive (there is no /api/stations then). Its words come from
// words.js.
(function () {
  'use strict';
  if (new URLSearchParams(window.location.search).get('view') !== 'screen') return;
  const lookEvery = 5000; // milliseconds

  function show(view) {
    const panel = document.getElementById('stations-panel');
    const items = view.stations.map((station) => {
      const item = document.createElement('li');
      item.className = station.connected ? 'up' : 'down';
      let text = boardSay(station.connected ? 'stationUp' : 'stationDown', { station: station.station });
      if (station.backlog > 0) text = boardSay('stationBacklog', { station: text, records: station.backlog });
      item.textContent = text;
      return item;
    });
    panel.replaceChildren(...items);
    panel.hidden = items.length === 0;
  }

  async function look() {
    try {
      const answer = await fetch('/api/stations', { cache: 'no-store' });
      if (answer.ok) show(await answer.json());
      else document.getElementById('stations-panel').hidden = true;
    } catch (lost) {
      // The board itself is out of reach: its connection mark says so.
    }
  }

  document.addEventListener('DOMContentLoaded', () => {
    look();
    setInterval(look, lookEvery);
  });
})();
