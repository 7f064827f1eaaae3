// The web page in Debian's headless Chromium, driven as a user would drive it: the slideshow
// with the default album, a key pressed on the splash screen and a keypad key clicked later,
// the canvas compared at fixed board times with s3cev40-emu's screenshots of the same inputs;
// then another image chosen through the page (the console test image), its console typed
// into and its seven-segment display, LEDs and echo read back; a broken album refused with
// the loader's message. Prints the page's size and its speed in board-seconds per second.
//
//   node page_test.mjs --site DIR --emulator S3CEV40-EMU --image-dir DIR --work DIR
// Exit status 0 passed, 1 failed, 77 skipped (no Chromium, no playwright-core).
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { extname, join, resolve } from 'node:path';
import { createRequire } from 'node:module';

const SKIP = 77;
const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, arg, i, all) => {
  if (arg.startsWith('--')) pairs.push([arg.slice(2), all[i + 1]]);
  return pairs;
}, []));
for (const name of ['site', 'emulator', 'image-dir', 'work']) {
  if (!args[name]) { console.error(`page_test: --${name} is missing`); process.exit(2); }
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (existsSync(join(dir, name))) return join(dir, name);
    }
  }
  return null;
}
const chromiumPath = findChromium();
if (!chromiumPath) { console.log('skipped: no chromium on the PATH (scripts/install-deps.sh web installs it)'); process.exit(SKIP); }
let chromium;
try {
  ({ chromium } = createRequire(join(resolve(args.work), 'node', 'package.json'))('playwright-core'));
} catch (error) {
  console.log(`skipped: playwright-core is not installed (${error.message.split('\n')[0]})`);
  process.exit(SKIP);
}

let failures = 0;
function check(condition, what) {
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
  if (!condition) failures++;
}

// A static server for the page on a loopback port.
const MIME = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const site = resolve(args.site);
const server = createServer((request, response) => {
  const path = join(site, decodeURIComponent(new URL(request.url, 'http://x').pathname));
  if (!path.startsWith(site) || !existsSync(path) || statSync(path).isDirectory()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': MIME[extname(path)] || 'application/octet-stream' });
  response.end(readFileSync(path));
});
await new Promise((ready) => server.listen(0, '127.0.0.1', ready));
const url = `http://127.0.0.1:${server.address().port}/index.html?paused`;

// The desktop emulator's screenshots of the same session.
const work = resolve(args.work);
mkdirSync(work, { recursive: true });
const shots = [2, 5, 12];
const desktop = spawnSync(args.emulator, [
  join(site, 'proyecto.elf'), '--album', join(site, 'album'), '--key', '5@3+0.1', '--key', '3@7+0.1',
  ...shots.flatMap((t) => ['--screenshot', `${t}=${join(work, `desktop-${t}.png`)}`]),
  '--time', String(shots[shots.length - 1]), '--console', join(work, 'desktop-console.txt'),
], { encoding: 'utf8' });
if (desktop.status !== 0) {
  console.error(`s3cev40-emu failed (${desktop.status}): ${desktop.stderr}`);
  process.exit(1);
}

const sizes = Object.fromEntries(['s3cev40-web.wasm', 's3cev40-web.js', 'proyecto.elf'].map((f) => [f, statSync(join(site, f)).size]));
sizes.album = readdirSync(join(site, 'album')).reduce((sum, f) => sum + statSync(join(site, 'album', f)).size, 0);
console.log(`page size: ${Object.entries(sizes).map(([f, s]) => `${f} ${(s / 1024).toFixed(0)} KiB`).join(', ')}`);

const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1160, height: 760 } });
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(url);
  await page.evaluate(() => window.s3cev40.ready);

  // The canvas's grey levels against a desktop PNG, decoded by the browser itself.
  const sameAsDesktop = (time) => page.evaluate(async ({ png, time }) => {
    const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], { type: 'image/png' }));
    const scratch = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    scratch.drawImage(bitmap, 0, 0);
    const expected = scratch.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const canvas = document.getElementById('panel');
    const actual = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let differing = 0;
    for (let i = 0; i < actual.length; i += 4) if (actual[i] !== expected[i]) differing++;
    const distinct = new Set();
    for (let i = 0; i < actual.length; i += 4) distinct.add(actual[i]);
    return { differing, distinct: distinct.size, time };
  }, { png: readFileSync(join(work, `desktop-${time}.png`)).toString('base64'), time });

  const click = async (selector, seconds) => {
    const box = await page.locator(selector).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.evaluate((s) => window.s3cev40.runTo(window.s3cev40.seconds() + s), seconds);
    await page.mouse.up();
  };

  const inputs = { 3: '[data-key="5"]', 7: '[data-key="3"]' };
  for (const time of [2, 3, 5, 7, 12]) {
    await page.evaluate((t) => window.s3cev40.runTo(t), time);
    if (inputs[time]) await click(inputs[time], 0.1);
    if (shots.includes(time)) {
      const result = await sameAsDesktop(time);
      check(result.differing === 0 && result.distinct > 2,
        `canvas at ${time} s equals s3cev40-emu's screenshot (${result.differing} pixels differ, ${result.distinct} greys)`);
    }
  }
  await page.screenshot({ path: join(work, 'web-page.png') });
  console.log(`page screenshot: ${join(work, 'web-page.png')}`);
  const png = (t) => readFileSync(join(work, `desktop-${t}.png`));
  check(!png(2).equals(png(5)) && !png(5).equals(png(12)),
    'the inputs change the panel (the three screenshots differ)');
  const consoleText = await page.locator('#console').textContent();
  const desktopConsole = readFileSync(join(work, 'desktop-console.txt'), 'utf8');
  check(consoleText === desktopConsole && consoleText.length > 0,
    `console pane equals s3cev40-emu's console (${consoleText.length} and ${desktopConsole.length} characters)`);

  // Speed, as fast as the page can run.
  const speed = await page.evaluate(() => window.s3cev40.measureSpeed(3000));
  console.log(`speed: ${speed.toFixed(2)} board-seconds per second in Chromium (slideshow)`);

  // Another image through the page's file chooser: the console test image.
  await page.locator('#image-file').setInputFiles(join(resolve(args['image-dir']), 'hello.elf'));
  await page.waitForFunction(() => document.getElementById('messages').textContent.includes('loaded'));
  await page.evaluate(() => window.s3cev40.runTo(window.s3cev40.seconds() + 0.5));
  check((await page.locator('#console').textContent()).includes('hello from the test image'),
    'a chosen image runs: its banner reaches the console pane');
  await page.locator('#console-line').fill('hi');
  await page.locator('#console-line').press('Enter');
  await page.evaluate(() => window.s3cev40.runTo(window.s3cev40.seconds() + 0.2));
  const echoed = await page.locator('#console').textContent();
  check(echoed.includes('rx h\nrx i\nrx \n'), 'a line typed into the console pane reaches UART0 (echoed)');

  await page.mouse.move(0, 0);
  const keyBox = await page.locator('[data-key="7"]').boundingBox();
  await page.mouse.move(keyBox.x + keyBox.width / 2, keyBox.y + keyBox.height / 2);
  await page.mouse.down();
  await page.evaluate(() => window.s3cev40.runTo(window.s3cev40.seconds() + 0.1));
  const lit = await page.evaluate(() => Array.from(document.querySelectorAll('#segs [data-seg].on')).map((s) => s.dataset.seg).sort().join(''));
  await page.mouse.up();
  check(lit === 'abc', `keypad key 7 held: the display shows 7 (segments ${lit})`);
  const buttonBox = await page.locator('.pb[data-button="1"]').boundingBox();
  await page.mouse.move(buttonBox.x + buttonBox.width / 2, buttonBox.y + buttonBox.height / 2);
  await page.mouse.down();
  await page.evaluate(() => window.s3cev40.runTo(window.s3cev40.seconds() + 0.1));
  const leds = await page.evaluate(() => [...document.querySelectorAll('.led')].map((l) => l.classList.contains('on')));
  await page.mouse.up();
  check(leds[0] === false && leds[1] === true, `right push-button held: the LED on PB10 is lit (${leds})`);

  // A broken album: its manifest names a file that is not there.
  const broken = join(work, 'broken-album');
  mkdirSync(broken, { recursive: true });
  writeFileSync(join(broken, 'album.txt'), '0x0C210000 missing.bmp\n');
  await page.locator('#album-files').setInputFiles([join(broken, 'album.txt')]);
  await page.waitForFunction(() => document.getElementById('messages').textContent.includes('not loaded'));
  const refusal = await page.locator('#messages').textContent();
  check(refusal.includes('missing.bmp'), `a broken album is refused with the loader's message: "${refusal.trim()}"`);

  check(pageErrors.length === 0, `no errors in the page (${pageErrors.join('; ')})`);
} finally {
  await browser.close();
  server.close();
}
process.exit(failures === 0 ? 0 : 1);
