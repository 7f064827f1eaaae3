// The page around the board: loads the module, the firmware image and the album, paces board
// time to the animation frames, draws the panel and the board's indicators, and passes clicks,
// keys and console lines to the board.
//
// `?paused` starts with board time stopped, for scripted use (tests drive the board through
// window.s3cev40, then click and read the page as a user would).

const params = new URLSearchParams(location.search);
const $ = (id) => document.getElementById(id);
const KEY_LEGENDS = ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'];
const SLICE_SECONDS = 0.01;     // the most board time run between two looks at the page
const MAX_FRAME_SECONDS = 0.1;  // a tab that was hidden does not catch up
const MAX_WALL_MS = 14;         // "as fast as possible" still leaves the page responsive

const state = {
  module: null,
  board: null,
  paused: params.has('paused'),
  speed: 1,
  image: '/software/proyecto.elf',
  album: '/software/album',
  uploads: 0,
  lastFrame: null,
  mipsWindow: { wall: performance.now(), instructions: 0 },
  decoder: new TextDecoder('utf-8'),
};

function message(text) {
  $('messages').textContent = text;
}

function buildKeypad() {
  const pad = $('keypad');
  for (const legend of KEY_LEGENDS) {
    const key = document.createElement('button');
    key.type = 'button';
    key.textContent = legend;
    key.dataset.key = String(parseInt(legend, 16));
    pad.appendChild(key);
  }
}

// A key or button is down for as long as the pointer holds it.
function holdable(element, press) {
  let down = false;
  const release = () => {
    if (!down) return;
    down = false;
    element.classList.remove('down');
    press(false);
    refresh();
  };
  element.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    element.setPointerCapture(event.pointerId);
    down = true;
    element.classList.add('down');
    press(true);
    refresh();
  });
  element.addEventListener('pointerup', release);
  element.addEventListener('pointercancel', release);
  element.addEventListener('lostpointercapture', release);
}

function wireInputs() {
  for (const key of document.querySelectorAll('#keypad button')) {
    const number = Number(key.dataset.key);
    holdable(key, (down) => state.board && state.board.setKeyDown(number, down));
  }
  for (const button of document.querySelectorAll('.pb')) {
    const number = Number(button.dataset.button);
    holdable(button, (down) => state.board && state.board.setButtonDown(number, down));
  }
  // Host keys: 0-9 and A-F the keypad, the arrows the push-buttons, Space pauses.
  const held = new Set();
  const hostKey = (event, down) => {
    if (event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement) return;
    if (!state.board || event.repeat) return;
    const k = event.key.toUpperCase();
    if (/^[0-9A-F]$/.test(k)) {
      state.board.setKeyDown(parseInt(k, 16), down);
    } else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      state.board.setButtonDown(event.key === 'ArrowLeft' ? 0 : 1, down);
    } else if (event.key === ' ' && down) {
      togglePause();
    } else {
      return;
    }
    if (down) held.add(event.key); else held.delete(event.key);
    event.preventDefault();
    refresh();
  };
  addEventListener('keydown', (event) => hostKey(event, true));
  addEventListener('keyup', (event) => hostKey(event, false));
  addEventListener('blur', () => {
    for (const key of held) hostKey({ key, repeat: false, target: null, preventDefault() {} }, false);
  });

  $('pause').addEventListener('click', togglePause);
  $('reset').addEventListener('click', () => {
    if (!state.board) return;
    state.board.reset();
    $('console').textContent = '';
    message('board reset to power-on');
    refresh();
  });
  $('speed').addEventListener('change', (event) => {
    state.speed = event.target.value === 'max' ? Infinity : Number(event.target.value);
  });
  $('screenshot').addEventListener('click', saveScreenshot);
  $('console-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const line = $('console-line');
    if (state.board) state.board.type(line.value + '\n');
    line.value = '';
  });
  $('image-file').addEventListener('change', (event) => loadImage(event.target.files));
  $('album-files').addEventListener('change', (event) => loadAlbum(event.target.files));
}

function togglePause() {
  state.paused = !state.paused;
  state.lastFrame = null;
  refresh();
}

function saveScreenshot() {
  const time = state.board ? state.board.seconds().toFixed(3) : '0';
  $('panel').toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `s3cev40-${time}s.png`;
    link.click();
    URL.revokeObjectURL(link.href);
  }, 'image/png');
}

// Writes the user's files into the module's file system and loads them with the board's own
// loader, which checks them as the desktop emulator does.
async function writeFiles(directory, files) {
  const fs = state.module.FS;
  fs.mkdirTree(directory);
  for (const file of files) {
    fs.writeFile(`${directory}/${file.name}`, new Uint8Array(await file.arrayBuffer()));
  }
}

function load(image, album, what) {
  const error = state.board.load(image, album);
  if (error) {
    message(`${what} not loaded: ${error}`);
    return false;
  }
  state.image = image;
  state.album = album;
  $('console').textContent = '';
  message(`${what} loaded; the board starts from power-on`);
  refresh();
  return true;
}

async function loadImage(files) {
  if (!files || files.length === 0) return;
  const directory = `/upload/${++state.uploads}`;
  await writeFiles(directory, [files[0]]);
  load(`${directory}/${files[0].name}`, state.album, `image ${files[0].name}`);
}

async function loadAlbum(files) {
  if (!files || files.length === 0) return;
  const list = Array.from(files);
  if (!list.some((file) => file.name === 'album.txt')) {
    message('album not loaded: choose its album.txt together with the bitmaps it names');
    return;
  }
  const directory = `/upload/${++state.uploads}`;
  await writeFiles(directory, list);
  load(state.image, directory, 'album');
}

// The default software comes from the page's own server.
async function fetchDefaultSoftware() {
  const fs = state.module.FS;
  const get = async (url) => {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
    return new Uint8Array(await response.arrayBuffer());
  };
  fs.mkdirTree(state.album);
  fs.writeFile(state.image, await get('proyecto.elf'));
  const manifest = await get('album/album.txt');
  fs.writeFile(`${state.album}/album.txt`, manifest);
  const names = new TextDecoder().decode(manifest).split('\n')
    .map((line) => line.replace(/#.*/, '').trim().split(/\s+/)[1])
    .filter(Boolean);
  for (const name of names) fs.writeFile(`${state.album}/${name}`, await get(`album/${name}`));
}

const SEGMENT_BITS = { a: 7, b: 6, c: 5, dp: 4, d: 3, e: 2, g: 1, f: 0 };  // active low

function refresh() {
  const board = state.board;
  if (!board) return;
  const canvas = $('panel');
  const context = canvas.getContext('2d');
  const image = context.createImageData(board.panelWidth(), board.panelHeight());
  image.data.set(board.panelPixels());
  context.putImageData(image, 0, 0);

  const latch = board.segsLatch();
  for (const segment of document.querySelectorAll('#segs [data-seg]')) {
    segment.classList.toggle('on', (latch & (1 << SEGMENT_BITS[segment.dataset.seg])) === 0);
  }
  const leds = board.leds();
  $('led1').classList.toggle('on', (leds & 1) !== 0);
  $('led2').classList.toggle('on', (leds & 2) !== 0);

  const bytes = board.takeConsole();
  if (bytes.length > 0) {
    const pane = $('console');
    const atBottom = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 4;
    pane.textContent += state.decoder.decode(bytes, { stream: true });
    if (atBottom) pane.scrollTop = pane.scrollHeight;
  }
  const diagnostics = board.takeDiagnostics();
  if (diagnostics) $('messages').textContent += diagnostics;

  $('state').textContent = state.paused ? '‖ paused' : '▶ running';
  $('pause').textContent = state.paused ? 'Resume' : 'Pause';
  $('time').textContent = `${board.seconds().toFixed(3)} s`;
}

function updateMips(now) {
  const sample = state.mipsWindow;
  if (now - sample.wall < 500) return;
  const instructions = state.board.instructions();
  const mips = (instructions - sample.instructions) / ((now - sample.wall) * 1000);
  $('mips').textContent = state.paused ? '' : `${mips.toFixed(1)} MIPS`;
  sample.wall = now;
  sample.instructions = instructions;
}

function frame(now) {
  if (state.board && !state.paused) {
    const start = performance.now();
    if (state.speed === Infinity) {
      do state.board.runFor(SLICE_SECONDS); while (performance.now() - start < MAX_WALL_MS);
    } else if (state.lastFrame !== null) {
      const seconds = Math.min((now - state.lastFrame) / 1000, MAX_FRAME_SECONDS) * state.speed;
      for (let left = seconds; left > 1e-9 && performance.now() - start < MAX_WALL_MS;) {
        const slice = Math.min(left, SLICE_SECONDS);
        state.board.runFor(slice);
        left -= slice;
      }
    }
    state.lastFrame = now;
    refresh();
  } else {
    state.lastFrame = null;
  }
  if (state.board) updateMips(now);
  requestAnimationFrame(frame);
}

// What scripts and tests use: board time under their control, then the page read as a user
// would read it.
function scriptingInterface(ready) {
  return {
    ready,
    seconds: () => state.board.seconds(),
    runTo(seconds) {
      while (state.board.seconds() < seconds - 1e-12) {
        state.board.runFor(Math.min(1, seconds - state.board.seconds()));
      }
      refresh();
      return state.board.seconds();
    },
    pause() { state.paused = true; refresh(); },
    resume() { state.paused = false; state.lastFrame = null; refresh(); },
    // board-seconds per wall-second while running as fast as possible for `wallMs`
    measureSpeed(wallMs) {
      const from = state.board.seconds();
      const start = performance.now();
      while (performance.now() - start < wallMs) state.board.runFor(SLICE_SECONDS);
      const speed = (state.board.seconds() - from) / ((performance.now() - start) / 1000);
      refresh();
      return speed;
    },
  };
}

async function start() {
  buildKeypad();
  wireInputs();
  state.module = await createBoardModule();
  state.board = new state.module.Board();
  await fetchDefaultSoftware();
  if (!load(state.image, state.album, 'slideshow')) return;
  message('');
  requestAnimationFrame(frame);
}

const ready = start().catch((error) => {
  message(`the board could not start: ${error.message}`);
  throw error;
});
window.s3cev40 = scriptingInterface(ready);
