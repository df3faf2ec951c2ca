/* jslint node: true */
'use strict';

//  enigma_board.js - the recipe's ENiGMA½ module (docs/recipes/enigma/vortanex_upload.js, the
//  very file) run under node against a model of ENiGMA½'s upload, written from its documented
//  behaviour: the UserUpload event is raised with the batch's file entries while the files are
//  still in the temporary directory; each file is then moved to its area's storage directory
//  (a name already taken gets "(1)" before its extension, and the entry's file name changes)
//  and the entry is stored in the file base, which gives it its file id. The stand-in of the
//  ENiGMA calls the module makes (tests/boards/enigma_standin/core) records them.
//
//  Usage: node enigma_board.js SETUP.json, SETUP naming module, recipe, standin, vortanex,
//  board (the VORTANEX drive C:), archives (the test's uploads by name) and scratch.
//  Prints PASS/FAIL lines; exit status 1 when a check failed.

const fs = require('fs');
const paths = require('path');

const setup = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
let checks = 0;
let failures = 0;

function check(name, ok, detail) {
    checks += 1;
    if (ok) {
        console.log(`PASS ${name}`);
    } else {
        failures += 1;
        console.log(`FAIL ${name}${detail ? `\n     ${detail}` : ''}`);
    }
}

function recipeCommand(recipe) {
    const page = fs.readFileSync(recipe, 'utf8');
    const fence = '```vortanex-command\n';
    const start = page.indexOf(fence);
    if (start < 0) {
        return '';
    }
    const end = page.indexOf('\n```', start + fence.length);
    return page.substring(start + fence.length, end);
}

//  The board's tree: ENiGMA's core (the stand-in) and the module where ENiGMA loads it.
const enigma = paths.join(setup.scratch, 'enigma');
fs.mkdirSync(paths.join(enigma, 'core'), { recursive: true });
fs.mkdirSync(paths.join(enigma, 'mods', 'vortanex_upload'), { recursive: true });
for (const file of fs.readdirSync(setup.standin)) {
    fs.copyFileSync(paths.join(setup.standin, file), paths.join(enigma, 'core', file));
}
const installed = paths.join(enigma, 'mods', 'vortanex_upload', 'vortanex_upload.js');
fs.copyFileSync(setup.module, installed);

const command = recipeCommand(setup.recipe);
const place = text => text.split('/usr/bin/vortanex').join(setup.vortanex).split('/srv/vortanex').join(setup.board);
const quarantine = paths.join(setup.board, 'QUARANTINE');
const settingsFile = paths.join(setup.scratch, 'enigma-settings.json');
fs.writeFileSync(settingsFile, JSON.stringify({ command: place(command), fileIdWaitSeconds: 20, quarantine }));
process.env.VORTANEX_ENIGMA_SETTINGS = settingsFile;

const state = require(paths.join(enigma, 'core', 'standin_state.js'));
const Events = require(paths.join(enigma, 'core', 'events.js'));
const FileEntry = require(paths.join(enigma, 'core', 'file_entry.js'));
const mod = require(installed);

check('the module is the recipe file', fs.readFileSync(installed).equals(fs.readFileSync(setup.module)));
check('the recipe page gives the module\'s command line', command === mod.defaultSettings.command,
    `page: ${command}\n     module: ${mod.defaultSettings.command}`);
check('the recipe\'s quarantine is under /srv/vortanex', mod.defaultSettings.quarantine === '/srv/vortanex/QUARANTINE');

const areas = { files: paths.join(setup.scratch, 'areas', 'files'), other: paths.join(setup.scratch, 'areas', 'other') };
for (const [tag, dir] of Object.entries(areas)) {
    fs.mkdirSync(dir, { recursive: true });
    state.storageTags[tag] = dir;
}
const receiving = paths.join(setup.scratch, 'recv');

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

//  ENiGMA's move with collision handling: NAME(1).EXT, NAME(2).EXT, ... when NAME.EXT is taken.
function moveWithCollision(src, dst) {
    const ext = paths.extname(dst);
    const stem = paths.basename(dst, ext);
    let target = dst;
    for (let index = 1; fs.existsSync(target); ++index) {
        target = paths.join(paths.dirname(dst), `${stem}(${index})${ext}`);
    }
    fs.renameSync(src, target);
    return target;
}

//  One caller's upload as ENiGMA does it: the event first, then (after a while) each file
//  moved to the area and stored. uploads: [ [ upload name, archive of the test ] ].
let sessions = 0;
function upload(user, storageTag, uploads) {
    const temp = paths.join(receiving, String(++sessions));
    fs.mkdirSync(temp, { recursive: true });
    const entries = uploads.map(([name, archive]) => {
        fs.copyFileSync(paths.join(setup.archives, archive), paths.join(temp, name));
        return new FileEntry({ fileName: name, storageTag, areaTag: storageTag });
    });
    Events.emit(Events.getSystemEvents().UserUpload, { user, files: entries });
    const stored = (async () => {
        for (const entry of entries) {
            await sleep(30); //  the event is out long before the file is in place
            const moved = moveWithCollision(paths.join(temp, entry.fileName), paths.join(state.storageTags[storageTag], entry.fileName));
            entry.fileName = paths.basename(moved);
            await new Promise(resolve => entry.persist(resolve));
        }
    })();
    return { entries, stored };
}

function finishedBatches() {
    return state.logLines.filter(l => l.text === 'vortanex: batch finished').length;
}

async function waitForBatches(count) {
    const until = Date.now() + 120000;
    while (finishedBatches() < count && Date.now() < until) {
        await sleep(50);
    }
    return finishedBatches() >= count;
}

function removed() {
    return state.calls.filter(c => c[0] === 'removeEntry').map(c => c[1]).sort((a, b) => a - b);
}

function quarantined() {
    if (!fs.existsSync(quarantine)) {
        return [];
    }
    const names = [];
    for (const dir of fs.readdirSync(quarantine)) {
        names.push(...fs.readdirSync(paths.join(quarantine, dir)));
    }
    return names.sort();
}

function listing(dir) {
    return fs.readdirSync(dir).filter(n => n !== 'FILES.BBS').sort();
}

function runs() {
    return state.logLines.filter(l => l.text === 'vortanex: checking uploads').length;
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

async function main() {
    mod.moduleInitialize({ events: Events }, () => {});
    const jane = { userId: 1, username: 'Jane Caller' };
    const hostile = { userId: 2, username: 'Cash $(touch pwned) "q"' };
    const gone = { userId: 3, username: 'Gone' };
    state.clients.set(1, { messages: [] });
    state.clients.set(2, { messages: [] });
    //  A clean STAR2.ZIP already online: the second one is stored as STAR2(1).ZIP.
    fs.copyFileSync(paths.join(setup.archives, 'GOOD.ZIP'), paths.join(areas.files, 'STAR2.ZIP'));
    const old = new FileEntry({ fileName: 'STAR2.ZIP', storageTag: 'files', areaTag: 'files' });
    await new Promise(resolve => old.persist(resolve));
    const before = { runs: runs(), calls: state.calls.length };

    //  1. Every kind of upload in one batch.
    const batch = upload(jane, 'files', [
        ['GOOD.ZIP', 'GOOD.ZIP'],
        ['NODIZ.ZIP', 'NODIZ.ZIP'],
        ['OLD.ZIP', 'OLD.ZIP'],
        ['BROKEN.ZIP', 'BROKEN.ZIP'],
        ['INFECTED.ZIP', 'INFECTED.ZIP'],
        ['GAME.ARJ', 'GAME.ARJ'],
        ['STAR2.ZIP', 'INFECTED.ZIP'],
    ]);
    await batch.stored;
    check('every kind: the batch is finished', await waitForBatches(1));
    const id = name => batch.entries.find(e => paths.parse(e.fileName).name === paths.parse(name).name).fileId;
    check('every kind: one vortanex run for the batch', runs() - before.runs === 1, `runs: ${runs() - before.runs}`);
    check('every kind: the second STAR2.ZIP was stored as STAR2(1).ZIP', batch.entries[6].fileName === 'STAR2(1).ZIP', batch.entries[6].fileName);
    const bad = [id('OLD.ZIP'), id('BROKEN.ZIP'), id('INFECTED.ZIP'), batch.entries[6].fileId].sort((a, b) => a - b);
    check('every kind: the duplicate, the damaged, both infected are removed from the file base', same(removed(), bad), `removed ${removed()} expected ${bad}`);
    check('every kind: and nothing else', [id('GOOD.ZIP'), id('NODIZ.ZIP'), id('GAME.ARJ'), old.fileId].every(i => state.base.has(i)));
    check('every kind: the rejected files are in quarantine', same(quarantined(), ['BROKEN.ZIP', 'INFECTED.ZIP', 'OLD.ZIP', 'STAR2(1).ZIP']), quarantined().join(' '));
    check('every kind: the area keeps the good uploads, the converted one under its new name, the old STAR2.ZIP',
        same(listing(areas.files), ['GAME.ZIP', 'GOOD.ZIP', 'NODIZ.ZIP', 'STAR2.ZIP']), listing(areas.files).join(' '));
    const game = state.base.get(id('GAME.ARJ'));
    check('every kind: the converted entry is named GAME.ZIP in the file base', game && game.fileName === 'GAME.ZIP', JSON.stringify(game));
    check('every kind: the old STAR2.ZIP was never checked in place of the new one', fs.readFileSync(paths.join(areas.files, 'STAR2.ZIP')).equals(fs.readFileSync(paths.join(setup.archives, 'GOOD.ZIP'))));
    const told = state.clients.get(1).messages.map(m => m.text).join('');
    check('every kind: the caller is told which uploads were refused and why',
        told.includes('4 of your 7') && told.includes('OLD.ZIP (duplicate)') && told.includes('INFECTED.ZIP (failed-scan)') && told.includes('BROKEN.ZIP (failed-scan)') && told.includes('STAR2(1).ZIP (failed-scan)'), told);
    const list = fs.readFileSync(paths.join(areas.files, 'FILES.BBS'), 'latin1');
    check('every kind: the files list names the caller', list.includes('GOOD.ZIP A good upload\r\n+second line of its FILE_ID.DIZ\r\n+Uploaded by: Jane Caller\r\n'), list);
    const stderrLines = state.logLines.filter(l => l.level === 'warn' && l.fields && l.fields.batch === 1 && !l.text.startsWith('vortanex: upload rejected'));
    check('every kind: vortanex\'s stderr reaches the log', stderrLines.some(l => l.text.includes('OLD.ZIP')), JSON.stringify(stderrLines));
    check('every kind: no hang-up line in the log', !state.logLines.some(l => /hung up/.test(l.text)));

    //  2. Two callers at once, one of them with blanks, quotes and $(...) in the name; the
    //  other's area elsewhere. One run at a time, each with its report.
    const removedBefore = removed().length;
    const first = upload(hostile, 'files', [['MORE.ZIP', 'MORE.ZIP']]);
    const second = upload(jane, 'other', [['GOOD.ZIP', 'GOOD.ZIP'], ['OLD.ZIP', 'OLD.ZIP']]);
    await Promise.all([first.stored, second.stored]);
    check('two callers: both batches are finished', await waitForBatches(3));
    check('two callers: only the second caller\'s duplicate is removed',
        removed().length === removedBefore + 1 && removed().includes(second.entries[1].fileId), `removed ${removed()}`);
    check('two callers: both good uploads stay', state.base.has(first.entries[0].fileId) && state.base.has(second.entries[0].fileId));
    const files = fs.readFileSync(paths.join(areas.files, 'FILES.BBS'), 'latin1');
    check('two callers: the name with $(...) and quotes is the uploader, as it is', files.includes('+Uploaded by: Cash $(touch pwned) "q"\r\n'), files);
    check('two callers: no shell ran the name', !fs.existsSync('pwned') && !fs.existsSync(paths.join(setup.scratch, 'pwned')));
    check('two callers: each caller hears of their own batch', state.clients.get(2).messages.some(m => m.text.includes('Your 1 upload(s) passed')));

    //  3. A batch vortanex cannot take (a name with a blank: exit status 2): all of it goes.
    const blank = upload(jane, 'other', [['NEW.ZIP', 'GOOD.ZIP'], ['MY GAME.ZIP', 'MORE.ZIP']]);
    await blank.stored;
    check('unusable batch: finished', await waitForBatches(4));
    check('unusable batch: every upload of it removed, the good one too', blank.entries.every(e => !state.base.has(e.fileId)));
    check('unusable batch: and quarantined', quarantined().includes('NEW.ZIP') && quarantined().includes('MY GAME.ZIP'), quarantined().join(' '));
    check('unusable batch: the caller is told the status', state.clients.get(1).messages.some(m => m.text.includes('vortanex exit status 2')));

    //  4. A caller no longer on line: nothing to tell, the batch is done the same.
    const away = upload(gone, 'files', [['LAST.ZIP', 'INFECTED.ZIP']]);
    await away.stored;
    check('caller gone: finished', await waitForBatches(5));
    check('caller gone: the infected upload is removed', !state.base.has(away.entries[0].fileId));

    //  5. An event without files starts nothing.
    const runsBefore = runs();
    Events.emit(Events.getSystemEvents().UserUpload, { user: jane, files: [] });
    await sleep(300);
    check('empty event: no vortanex run', runs() === runsBefore && finishedBatches() === 5);
    check('the module never removed a physical file itself', state.calls.filter(c => c[0] === 'removeEntry').every(c => c[2] === false));
    check('no report file is left behind', fs.readdirSync(require('os').tmpdir()).every(n => !n.startsWith('vortanex-enigma-')));
    void before;

    console.log(failures ? `${failures} of ${checks} checks FAILED` : `all ${checks} checks passed`);
    process.exit(failures ? 1 : 0);
}

main().catch(err => {
    console.log(`FAIL the model: ${err.stack}`);
    process.exit(1);
});
