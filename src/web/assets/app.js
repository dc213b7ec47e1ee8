// Pravix web view: the pages, drawn from the server's JSON; live updates by
// Server-Sent Events. No outside code: the plots are SVG drawn here.
'use strict';

const TEXT = {
  en: {
    floor: 'Floor', now: 'Now', schedule: 'Schedule', history: 'History', spectrum: 'Spectrum',
    idle: 'idle', running: 'running', stopped: 'stopped', error: 'error', gone: 'gone', stalled: 'heartbeat late',
    heard: 'Pravix last heard {0} s ago', neverHeard: 'Pravix not heard yet',
    entryOf: 'entry {0} of {1}', entry: 'Entry', sample: 'Sample', stage: 'Stage', end: 'Estimated end',
    needed: 'Operator needed', neededNow: 'now ({0} prompt(s) open)', notNeeded: 'not before the end',
    prompts: 'Open prompts', since: 'since {0}', noPrompts: 'No prompt is open.',
    beam: 'Beam', beamOk: 'no hold', beamHold: 'held since {0} ({1} mA at the loss)',
    retakes: 'Retakes', failed: 'Failed entries', none: 'none', events: 'Last events', noEvents: 'No event yet.',
    verdicts: 'Last verdicts', heartbeat: 'Heartbeat', beamline: 'Beamline', state: 'State',
    started: 'Started', ended: 'Ended', verdict: 'Verdict', reasons: 'Reasons', file: 'Schedule file',
    outcome: 'Outcome', done: 'Done', run: 'Run', last: 'Last', text: 'Text', days: 'Days', any: 'any',
    filter: 'Show', csv: 'CSV export', noRecord: 'The run record cannot be read: {0}', noRun: 'No run in the record.',
    stopAfter: 'Stop after this entry', stopNow: 'Stop now', cancel: 'Cancel',
    confirmAfter: 'Stop the run on {0} when the entry at work ends?',
    confirmNow: 'Stop the run on {0} now? The entry at work is not finished.',
    sent: 'Sent to Pravix: {0}', refused: 'Refused: {0}',
    login: 'Log in', logout: 'Log out', user: 'User', password: 'Password', loginFailed: 'Name or password wrong.',
    loginLimit: 'Too many failed logins from this address; wait a few minutes.',
    mu: 'μ(E)', preFit: 'pre-edge fit', postFit: 'post-edge fit', normalized: 'normalised', energy: 'Energy (eV)',
    points: '{0} points', loading: 'Loading…', lost: 'Live updates lost; trying again…',
    'to come': 'to come', 'not run': 'not run', skipped: 'not ticked', retaken: 'retaken', failedState: 'failed',
    interrupted: 'interrupted', finished: 'finished', abandoned: 'abandoned', unfinished: 'no end',
    setup: 'problem', connected: 'STARS', off: 'no connection', lastRun: 'Last run: {0} at {1}',
  },
  ja: {
    floor: 'フロア', now: '現在', schedule: 'スケジュール', history: '履歴', spectrum: 'スペクトル',
    idle: '待機中', running: '測定中', stopped: '停止', error: 'エラー', gone: '応答なし', stalled: 'ハートビート遅延',
    heard: 'Pravix の最終応答 {0} 秒前', neverHeard: 'Pravix からの応答はまだありません',
    entryOf: '項目 {0} / {1}', entry: '項目', sample: '試料', stage: 'ステージ', end: '終了予定',
    needed: 'オペレータ対応', neededNow: '今すぐ（確認待ち {0} 件）', notNeeded: '終了まで不要',
    prompts: '確認待ち', since: '{0} から', noPrompts: '確認待ちはありません。',
    beam: 'ビーム', beamOk: '保留なし', beamHold: '{0} から保留中（喪失時 {1} mA）',
    retakes: '再測定', failed: '失敗した項目', none: 'なし', events: '最近のイベント', noEvents: 'イベントはまだありません。',
    verdicts: '最近の判定', heartbeat: 'ハートビート', beamline: 'ビームライン', state: '状態',
    started: '開始', ended: '終了', verdict: '判定', reasons: '理由', file: 'スケジュールファイル',
    outcome: '結果', done: '完了', run: 'ラン', last: '件数', text: '文字列', days: '日数', any: 'すべて',
    filter: '表示', csv: 'CSV 出力', noRecord: '測定記録を読めません: {0}', noRun: '測定記録にランがありません。',
    stopAfter: 'この項目の後で停止', stopNow: '今すぐ停止', cancel: 'キャンセル',
    confirmAfter: '{0} のランを実行中の項目の終了時に停止しますか？',
    confirmNow: '{0} のランを今すぐ停止しますか？実行中の項目は完了しません。',
    sent: 'Pravix に送信しました: {0}', refused: '拒否されました: {0}',
    login: 'ログイン', logout: 'ログアウト', user: 'ユーザー', password: 'パスワード', loginFailed: '名前またはパスワードが違います。',
    loginLimit: 'このアドレスからのログイン失敗が多すぎます。数分待ってください。',
    mu: 'μ(E)', preFit: 'プレエッジ', postFit: 'ポストエッジ', normalized: '規格化', energy: 'エネルギー (eV)',
    points: '{0} 点', loading: '読み込み中…', lost: 'ライブ更新が切れました。再接続中…',
    'to come': '未測定', 'not run': '未実行', skipped: '対象外', retaken: '再測定済', failedState: '失敗',
    interrupted: '中断', finished: '完了', abandoned: '破棄', unfinished: '終了記録なし',
    setup: '設定の問題', connected: 'STARS', off: '未接続', lastRun: '前回のラン: {0}（{1}）',
  },
};

const lang = document.documentElement.dataset.lang === 'ja' ? 'ja' : 'en';
function t(key, ...args) {
  let s = (TEXT[lang][key] ?? TEXT.en[key] ?? key);
  args.forEach((a, i) => { s = s.replace('{' + i + '}', a); });
  return s;
}

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children.flat()) {
    if (c === null || c === undefined || c === false) continue;
    e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return e;
}

function time(iso, withDate) {
  if (!iso) return '–';
  const d = new Date(iso);
  if (isNaN(d)) return '–';
  const opts = { hour: '2-digit', minute: '2-digit', second: '2-digit' };
  if (withDate) Object.assign(opts, { year: 'numeric', month: '2-digit', day: '2-digit' });
  return d.toLocaleString(lang === 'ja' ? 'ja-JP' : 'en-GB', opts);
}

async function getJson(url) {
  const r = await fetch(url, { credentials: 'same-origin', headers: { Accept: 'application/json' } });
  if (r.status === 401) { location.href = '/login'; throw new Error('login'); }
  const body = await r.json().catch(() => ({}));
  if (!r.ok) throw new Error(body.error || r.statusText);
  return body;
}

const params = new URLSearchParams(location.search);
const page = location.pathname.replace(/^\//, '') || 'floor';
let me = { role: 'viewer', beamlines: [] };
const beamlines = new Map();   // name -> latest JSON, with .receivedAt
const main = () => document.getElementById('main');
// Replaces the page's content; nothing for the parts left out.
// Nothing is replaced when it would look the same: a button under a finger stays.
function show(...parts) {
  const next = document.createElement('main');
  next.append(...parts.flat().filter((p) => p !== null && p !== undefined && p !== false));
  if (next.innerHTML === main().innerHTML) return;
  main().replaceChildren(...next.childNodes);
}

function currentBeamline() {
  return params.get('bl') || me.beamlines[0] || '';
}

function link(pageName, query) {
  const q = new URLSearchParams(query || {});
  return '/' + pageName + (q.toString() ? '?' + q : '');
}

function header() {
  const nav = document.getElementById('nav');
  const bl = currentBeamline();
  nav.replaceChildren(
    el('a', { href: '/floor', class: page === 'floor' ? 'here' : null }, t('floor')),
    el('a', { href: link('now', { bl }), class: page === 'now' ? 'here' : null }, t('now')),
    el('a', { href: link('schedule', { bl }), class: page === 'schedule' ? 'here' : null }, t('schedule')),
    el('a', { href: link('history', { bl }), class: page === 'history' ? 'here' : null }, t('history')));
  const tools = document.getElementById('tools');
  const children = [];
  if (me.beamlines.length > 1 && page !== 'floor' && page !== 'login') {
    const sel = el('select', { 'aria-label': t('beamline'), onchange: (e) => {
      params.set('bl', e.target.value); location.search = params.toString(); } },
      me.beamlines.map((n) => el('option', { value: n, selected: n === bl }, n)));
    children.push(sel);
  }
  children.push(el('button', { type: 'button', id: 'langSwitch', onclick: () => {
    document.cookie = 'lang=' + (lang === 'ja' ? 'en' : 'ja') + '; Path=/; SameSite=Strict; Max-Age=31536000';
    location.reload(); } }, lang === 'ja' ? 'English' : '日本語'));
  if (me.user) {
    children.push(el('span', {}, me.user));
    children.push(el('form', { method: 'post', action: '/logout' }, el('button', { type: 'submit' }, t('logout'))));
  }
  tools.replaceChildren(...children);
}

// ---- live state ------------------------------------------------------------

function heardAgo(b) {
  if (b.heardAgo === null || b.heardAgo === undefined) return null;
  return b.heardAgo + (Date.now() - b.receivedAt) / 1000;
}

function shownState(b) {
  const ago = heardAgo(b);
  if (b.gone || (ago !== null && ago > 3 * b.heartbeatS)) return 'gone';
  return b.runState || b.state;
}

function stateBadge(b) {
  const s = shownState(b);
  return el('span', { class: 'state ' + s, 'data-state': s }, t(s));
}

function heardText(b) {
  const ago = heardAgo(b);
  return ago === null ? t('neverHeard') : t('heard', Math.max(0, Math.round(ago)));
}

// The prompts open now: as many as Pravix says, with the record's texts of the newest ones.
function openPrompts(b) {
  const open = shownState(b) === 'gone' ? 0 : (b.prompts || 0);
  const texts = (b.record && b.record.prompts) || [];
  if (!open) return [];
  if (texts.length >= open) return texts.slice(-open);
  return (b.openPrompts || []).slice(-open).map((p) => ({ text: p.kind + ' (' + t('entry') + ' ' + p.entry + ')', since: p.since }));
}

function neededText(b) {
  const open = openPrompts(b).length;
  if (open > 0) return t('neededNow', open);
  const next = b.record && b.record.operatorNext;
  if (next && next.at && shownState(b) === 'running') return time(next.at) + ' (#' + next.entry + ') ' + (next.text || '');
  return shownState(b) === 'running' ? t('notNeeded') : '–';
}

function verdictSpan(v) {
  return v ? el('span', { class: 'verdict ' + v }, v) : '–';
}

let streamLost = false;
function openStream(onUpdate) {
  const source = new EventSource('/api/events');
  source.addEventListener('beamline', (e) => {
    const b = JSON.parse(e.data);
    b.receivedAt = Date.now();
    beamlines.set(b.name, b);
    streamLost = false;
    onUpdate(b);
  });
  source.onerror = () => { streamLost = true; onUpdate(null); };
  source.onopen = () => { if (streamLost) { streamLost = false; onUpdate(null); } };
  // The ages tick on without the server: in place, so that nothing under a
  // finger is replaced; the whole page only when a state changes with them.
  const shown = new Map();
  setInterval(() => {
    let changed = false;
    for (const b of beamlines.values()) {
      const s = shownState(b);
      if (shown.has(b.name) && shown.get(b.name) !== s) changed = true;
      shown.set(b.name, s);
    }
    if (changed) { onUpdate(null); return; }
    for (const b of beamlines.values()) {
      const ago = heardAgo(b);
      const row = document.querySelector('tr[data-beamline="' + CSS.escape(b.name) + '"] .age');
      if (row) row.textContent = ago === null ? '–' : Math.round(ago) + ' s';
      if (b.name === currentBeamline()) {
        const heard = document.getElementById('heard');
        if (heard) heard.textContent = heardText(b);
      }
    }
  }, 1000);
}

// ---- Floor ------------------------------------------------------------------

function renderFloor() {
  const rows = [...beamlines.values()].map((b) => {
    const s = shownState(b);
    const verdicts = ((b.record && b.record.verdicts) || []).slice(0, 3)
      .map((v) => el('span', {}, verdictSpan(v.verdict), ' '));
    return el('tr', { class: s === 'gone' ? 'gone' : (b.stalled ? 'stalled' : null), 'data-beamline': b.name },
      el('td', {}, el('a', { href: link('now', { bl: b.name }) }, b.name)),
      el('td', {}, stateBadge(b), b.stalled && s !== 'gone' ? el('div', { class: 'muted' }, t('stalled')) : null),
      el('td', {}, b.count ? t('entryOf', b.entry, b.count) : '–'),
      el('td', { class: 'hide-narrow' }, time(b.end)),
      el('td', {}, neededText(b)),
      el('td', { class: 'hide-narrow' }, verdicts.length ? verdicts : '–'),
      el('td', { class: 'age' }, heardAgo(b) === null ? '–' : Math.round(heardAgo(b)) + ' s'));
  });
  show(
    el('h1', {}, t('floor')),
    streamLost ? el('p', { class: 'error' }, t('lost')) : null,
    el('div', { class: 'scroll' }, el('table', { id: 'floor' },
      el('tr', {}, el('th', {}, t('beamline')), el('th', {}, t('state')), el('th', {}, t('entry')),
        el('th', { class: 'hide-narrow' }, t('end')), el('th', {}, t('needed')),
        el('th', { class: 'hide-narrow' }, t('verdicts')), el('th', {}, t('heartbeat'))),
      rows)));
}

// ---- Now --------------------------------------------------------------------

let notice = '';
function renderNow() {
  const name = currentBeamline();
  const b = beamlines.get(name);
  if (!b) { show(el('p', { class: 'muted' }, t('loading'))); return; }
  const r = b.record || {};
  const prompts = openPrompts(b).map((p) => el('div', { class: 'prompt' }, p.text,
    el('div', { class: 'muted' }, t('since', time(p.since)))));
  const failed = (r.failed || []).map((f) => el('li', {}, '#' + f.entry + ' ' + f.sample + ': ' + f.reason));
  const hold = r.beamHold ? t('beamHold', time(r.beamHold.since), r.beamHold.currentMa ?? '–') : t('beamOk');
  const events = (b.events || []).slice().reverse()
    .map((e) => el('tr', {}, el('td', {}, time(e.at)), el('td', {}, e.text)));
  const running = shownState(b) === 'running';
  const controls = me.role === 'operator' && running ? el('div', { class: 'buttons', id: 'controls' },
    el('button', { type: 'button', class: 'warn', id: 'stopAfter', onclick: () => askStop(name, 'after') }, t('stopAfter')),
    el('button', { type: 'button', class: 'danger', id: 'stopNow', onclick: () => askStop(name, 'now') }, t('stopNow'))) : null;
  show(
    el('h1', {}, name, ' ', stateBadge(b)),
    streamLost ? el('p', { class: 'error' }, t('lost')) : null,
    b.problem ? el('p', { class: 'error' }, t('setup') + ': ' + b.problem) : null,
    el('p', { id: 'heard', class: 'muted' }, heardText(b)),
    !running && r.outcome ? el('p', { id: 'lastRun', 'data-outcome': r.outcome }, t('lastRun', t(r.outcome), time(r.ended, true))) : null,
    el('div', { class: 'card grid' },
      el('div', {}, el('span', {}, t('entry')), el('b', { id: 'entryOf', class: 'big' }, b.count ? t('entryOf', b.entry, b.count) : '–')),
      el('div', {}, el('span', {}, t('sample')), r.current && r.current.entry === b.entry ? r.current.sample : '–'),
      el('div', {}, el('span', {}, t('stage')), b.stage || '–'),
      el('div', {}, el('span', {}, t('end')), time(b.end, true)),
      el('div', {}, el('span', {}, t('needed')), neededText(b)),
      el('div', {}, el('span', {}, t('beam')), hold),
      el('div', {}, el('span', {}, t('retakes')), r.retakes ?? 0),
      el('div', {}, el('span', {}, t('verdicts')), ((r.verdicts || []).slice(0, 3).map((v) => el('span', {}, '#' + v.entry + ' ', verdictSpan(v.verdict), ' '))))),
    controls,
    notice ? el('p', { id: 'notice' }, notice) : null,
    el('h2', {}, t('prompts')),
    el('div', { id: 'prompts' }, prompts.length ? prompts : el('p', { class: 'muted' }, t('noPrompts'))),
    el('h2', {}, t('failed')),
    failed.length ? el('ul', { id: 'failed' }, failed) : el('p', { class: 'muted' }, t('none')),
    el('h2', {}, t('events')),
    events.length ? el('div', { class: 'scroll' }, el('table', { class: 'events', id: 'events' }, events))
      : el('p', { class: 'muted' }, t('noEvents')));
}

function confirmDialog(text, yes) {
  return new Promise((resolve) => {
    const d = document.getElementById('confirm');
    document.getElementById('confirmText').textContent = text;
    const y = document.getElementById('confirmYes');
    const n = document.getElementById('confirmNo');
    y.textContent = yes; n.textContent = t('cancel');
    d.hidden = false;
    const done = (v) => { d.hidden = true; y.onclick = null; n.onclick = null; resolve(v); };
    y.onclick = () => done(true);
    n.onclick = () => done(false);
  });
}

async function askStop(name, mode) {
  const ok = await confirmDialog(t(mode === 'after' ? 'confirmAfter' : 'confirmNow', name),
    t(mode === 'after' ? 'stopAfter' : 'stopNow'));
  if (!ok) return;
  const body = new URLSearchParams({ bl: name, mode });
  const r = await fetch('/api/stop', { method: 'POST', credentials: 'same-origin',
    headers: { 'X-CSRF-Token': me.csrf || '', 'Content-Type': 'application/x-www-form-urlencoded' }, body });
  const answer = await r.json().catch(() => ({}));
  notice = r.ok ? t('sent', answer.sent || '') : t('refused', answer.error || r.statusText);
  renderNow();
}

// ---- Schedule ---------------------------------------------------------------

async function showSchedule() {
  const bl = currentBeamline();
  show(el('p', { class: 'muted' }, t('loading')));
  let s;
  try {
    s = await getJson(link('api/schedule', { bl, run: params.get('run') || '' }));
  } catch (e) {
    show(el('h1', {}, t('schedule')), el('p', { class: 'error' }, t('noRecord', e.message)));
    return;
  }
  const rows = s.entries.map((e) => el('tr', { 'data-entry': e.entry, 'data-state': e.state, 'data-verdict': e.verdict || '' },
    el('td', {}, e.entry),
    el('td', {}, e.sample),
    el('td', {}, t(e.state === 'failed' ? 'failedState' : e.state), e.retakes ? ' (' + t('retakes') + ' ' + e.retakes + ')' : ''),
    el('td', { class: 'hide-narrow' }, time(e.started), ' – ', time(e.ended)),
    el('td', {}, verdictSpan(e.verdict), (e.reasons || []).length ? el('div', { class: 'muted' }, e.reasons.join('; ')) : null,
      e.error ? el('div', { class: 'error' }, e.error) : null),
    el('td', {}, e.started ? el('a', { href: link('spectrum', { bl, run: s.run, entry: e.entry }) }, t('spectrum')) : '')));
  show(
    el('h1', {}, t('schedule'), ' — ', bl, ' ', t('run'), ' ', s.run),
    el('p', { class: 'muted' }, s.file, ' · ', time(s.started, true), ' – ', time(s.ended, true), ' · ',
      s.outcome ? t(s.outcome) : t('running')),
    el('div', { class: 'scroll' }, el('table', { id: 'schedule' },
      el('tr', {}, el('th', {}, '#'), el('th', {}, t('sample')), el('th', {}, t('state')),
        el('th', { class: 'hide-narrow' }, t('started') + ' – ' + t('ended')), el('th', {}, t('verdict')), el('th', {}, '')),
      rows)));
}

// ---- Spectrum ---------------------------------------------------------------

function plot(series, xs, opts) {
  const W = 640, H = 320, L = 56, R = 24, T = 10, B = 34;
  const ys = series.flatMap((s) => s.y.filter((v) => v !== null && isFinite(v)));
  const xv = xs.filter((v) => isFinite(v));
  if (!xv.length || !ys.length) return el('p', { class: 'muted' }, '–');
  let x0 = Math.min(...xv), x1 = Math.max(...xv), y0 = Math.min(...ys), y1 = Math.max(...ys);
  if (opts && opts.yRange) [y0, y1] = opts.yRange;
  if (x1 === x0) x1 = x0 + 1;
  if (y1 === y0) y1 = y0 + 1;
  const pad = (y1 - y0) * 0.05; y0 -= pad; y1 += pad;
  const sx = (x) => L + (x - x0) / (x1 - x0) * (W - L - R);
  const sy = (y) => T + (1 - (y - y0) / (y1 - y0)) * (H - T - B);
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', `0 0 ${W} ${H}`);
  svg.setAttribute('class', 'plot');
  const add = (tag, attrs, text) => {
    const e = document.createElementNS(ns, tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    svg.append(e); return e;
  };
  add('line', { class: 'axis', x1: L, y1: H - B, x2: W - R, y2: H - B });
  add('line', { class: 'axis', x1: L, y1: T, x2: L, y2: H - B });
  for (let i = 0; i <= 4; ++i) {
    const xv2 = x0 + (x1 - x0) * i / 4, yv = y0 + (y1 - y0) * i / 4;
    add('text', { x: sx(xv2), y: H - B + 14, 'text-anchor': 'middle' }, xv2.toFixed(0));
    add('text', { x: L - 4, y: sy(yv) + 4, 'text-anchor': 'end' }, yv.toPrecision(3));
  }
  add('text', { x: (L + W - R) / 2, y: H - 4, 'text-anchor': 'middle' }, t('energy'));
  for (const s of series) {
    let d = '';
    s.y.forEach((v, i) => {
      if (v === null || !isFinite(v) || !isFinite(xs[i])) return;
      d += (d ? 'L' : 'M') + sx(xs[i]).toFixed(1) + ' ' + sy(v).toFixed(1);
    });
    add('path', { class: s.cls, d });
    if (s.points) s.y.forEach((v, i) => { if (v !== null && isFinite(v)) add('circle', { cx: sx(xs[i]).toFixed(1), cy: sy(v).toFixed(1), r: 1.6 }); });
  }
  svg.dataset.points = String(xs.length);
  return svg;
}

async function showSpectrum() {
  const bl = currentBeamline();
  show(el('p', { class: 'muted' }, t('loading')));
  let s;
  try {
    s = await getJson(link('api/spectrum', { bl, run: params.get('run') || '', entry: params.get('entry') || '1', attempt: params.get('attempt') || '' }));
  } catch (e) {
    show(el('h1', {}, t('spectrum')), el('p', { class: 'error' }, e.message));
    return;
  }
  const mu = s.mu || [];
  const yr = [Math.min(...mu.filter(isFinite)), Math.max(...mu.filter(isFinite))];
  show(
    el('h1', {}, t('spectrum'), ' — #', s.entry, ' ', s.sample),
    el('p', {}, s.file, ' · ', s.element, ' ', s.edge, ' · ', s.mode, ' · ', verdictSpan(s.verdict), ' · ', t('points', (s.energy || []).length),
      s.e0 !== null ? ' · E0 ' + Number(s.e0).toFixed(1) + ' eV' : '', s.step !== null ? ' · step ' + Number(s.step).toPrecision(3) : ''),
    (s.reasons || []).length ? el('p', { class: 'muted' }, s.reasons.join('; ')) : null,
    el('div', { class: 'legend' }, el('span', {}, '— ' + t('mu')), el('span', {}, '- - ' + t('preFit')), el('span', {}, '- - ' + t('postFit'))),
    el('div', { class: 'card', id: 'muPlot' }, plot([{ y: mu, cls: 'mu', points: true }, { y: s.pre || [], cls: 'pre' }, { y: s.post || [], cls: 'post' }], s.energy || [], { yRange: yr })),
    el('h2', {}, t('normalized')),
    el('div', { class: 'card', id: 'normPlot' }, plot([{ y: s.normalized || [], cls: 'norm' }], s.energy || [])),
    el('p', {}, el('a', { href: link('schedule', { bl, run: s.run }) }, t('schedule'))));
}

// ---- History ----------------------------------------------------------------

async function showHistory() {
  const bl = currentBeamline();
  const q = { bl, last: params.get('last') || '50', outcome: params.get('outcome') || '', text: params.get('text') || '', days: params.get('days') || '' };
  const outcomes = ['', 'finished', 'stopped', 'error', 'interrupted', 'abandoned', 'unfinished'];
  const form = el('form', { class: 'filters', method: 'get', action: '/history' },
    el('input', { type: 'hidden', name: 'bl', value: bl }),
    el('label', {}, t('last'), el('input', { name: 'last', type: 'number', min: 1, max: 1000, value: q.last })),
    el('label', {}, t('outcome'), el('select', { name: 'outcome' }, outcomes.map((o) => el('option', { value: o, selected: o === q.outcome }, o ? t(o) : t('any'))))),
    el('label', {}, t('text'), el('input', { name: 'text', value: q.text })),
    el('label', {}, t('days'), el('input', { name: 'days', type: 'number', min: 0, value: q.days })),
    el('button', { type: 'submit' }, t('filter')),
    el('a', { href: link('api/history', Object.assign({}, q, { format: 'csv' })), id: 'csv' }, t('csv')));
  show(el('h1', {}, t('history'), ' — ', bl), form, el('p', { class: 'muted' }, t('loading')));
  let h;
  try { h = await getJson(link('api/history', q)); } catch (e) {
    show(el('h1', {}, t('history')), form, el('p', { class: 'error' }, t('noRecord', e.message)));
    return;
  }
  const rows = h.runs.map((r) => el('tr', { 'data-run': r.run },
    el('td', {}, el('a', { href: link('schedule', { bl, run: r.run }) }, r.run)),
    el('td', {}, time(r.started, true)),
    el('td', { class: 'hide-narrow' }, time(r.ended, true)),
    el('td', {}, r.outcome ? t(r.outcome) : t('unfinished')),
    el('td', {}, r.done + ' / ' + r.total),
    el('td', { class: 'hide-narrow' }, r.schedule),
    el('td', {}, (r.failed || []).map((f) => el('div', {}, '#' + f.entry + ' ' + f.sample + ': ' + f.reason)))));
  show(el('h1', {}, t('history'), ' — ', bl), form,
    h.runs.length ? el('div', { class: 'scroll' }, el('table', { id: 'history' },
      el('tr', {}, el('th', {}, t('run')), el('th', {}, t('started')), el('th', { class: 'hide-narrow' }, t('ended')),
        el('th', {}, t('outcome')), el('th', {}, t('done')), el('th', { class: 'hide-narrow' }, t('file')), el('th', {}, t('failed'))),
      rows)) : el('p', { class: 'muted' }, t('noRun')));
}

// ---- Login ------------------------------------------------------------------

function showLogin() {
  const err = params.get('error');
  show(el('form', { class: 'login card', method: 'post', action: '/login' },
    el('h1', {}, t('login')),
    err ? el('p', { class: 'error' }, t(err === 'limit' ? 'loginLimit' : 'loginFailed')) : null,
    el('label', {}, t('user'), el('input', { name: 'user', autocomplete: 'username', required: true })),
    el('label', {}, t('password'), el('input', { name: 'password', type: 'password', autocomplete: 'current-password', required: true })),
    el('button', { type: 'submit', id: 'loginButton' }, t('login'))));
}

// ---- start ------------------------------------------------------------------

async function start() {
  document.title = 'Pravix — ' + t(page === '' ? 'floor' : page);
  if (page === 'login') { header(); showLogin(); return; }
  try { me = await getJson('/api/me'); } catch (e) { return; }
  header();
  if (page === 'now') openStream((b) => { if (!b || b.name === currentBeamline()) renderNow(); });
  else if (page === 'schedule') showSchedule();
  else if (page === 'spectrum') showSpectrum();
  else if (page === 'history') showHistory();
  else openStream(() => renderFloor());
}

start();
