// The peer: what a Puppeteer user writes for the same job. Each page is opened and awaited to its
// load event, its HTML and visible text are read in parallel, and the text runs are written ten to a
// tab-separated line.
'use strict';
const fs = require('fs');
const puppeteer = require('puppeteer-core');
const { main } = require('./browser');

main(async (job, b) => {
  const browser = await puppeteer.connect({ browserWSEndpoint: b.wsUrl, defaultViewport: null });
  const pages = await browser.pages();
  const page = pages.length ? pages[0] : await browser.newPage();
  const out = fs.openSync(job.out, 'a');
  for (const url of job.urls) {
    await page.goto(url, { waitUntil: 'load', timeout: 0 });
    const [html, text] = await Promise.all([
      page.evaluate(() => document.documentElement.outerHTML),
      page.evaluate(() => document.body.innerText),
    ]);
    const runs = text.split('\n').map((s) => s.trim()).filter((s) => s.length > 0);
    let lines = '';
    for (let i = 0; i < runs.length; i += 10) lines += runs.slice(i, i + 10).join('\t') + '\r\n';
    fs.writeSync(out, lines);
    if (html.length === 0) throw new Error('empty page ' + url);
  }
  fs.closeSync(out);
  await browser.close();
}).then(() => process.exit(0), (e) => { console.error(e); process.exit(1); });
