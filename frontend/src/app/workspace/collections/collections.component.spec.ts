import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { RequestLoader } from '../../core/request-loader.service';
import { MemoryStorage } from '../../core/testing/fakes';
import { LOCAL_STORAGE } from '../../core/tokens';
import { CollectionDto, RequestDto } from '../../core/wire';
import { OVERSCAN_ROWS, UNMEASURED_VIEW_ROWS } from '../../shared/virtual-rows/virtual-rows';
import { ROW_PX } from './collection-rows';
import { CollectionsComponent, OPEN_COLLECTIONS_KEY } from './collections.component';

const API = 'http://localhost:5555/api';
const COLLECTIONS = 2000;
const PER_COLLECTION = 20;

const requestDto = (c: number, r: number): RequestDto =>
  ({ id: `r${c}-${r}`, name: `req ${c}-${r}`, method: 'GET', url: `http://h/${c}/${r}`, collectionId: `c${c}` }) as RequestDto;
const collectionDto = (c: number): CollectionDto => ({
  id: `c${c}`,
  name: `Collection ${c}`,
  parentId: null,
  requests: Array.from({ length: PER_COLLECTION }, (_, r) => requestDto(c, r)),
});

function dragEvent(type: string): DragEvent {
  const event = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
  Object.defineProperty(event, 'dataTransfer', { value: { effectAllowed: '', dropEffect: '', setData: () => undefined } });
  return event;
}

/** The panel over a workspace of 2,000 collections of 20 requests, every collection open. */
async function largeWorkspace() {
  const storage = new MemoryStorage({ [OPEN_COLLECTIONS_KEY]: JSON.stringify(Array.from({ length: COLLECTIONS }, (_, c) => `c${c}`)) });
  TestBed.configureTestingModule({
    providers: [provideHttpClient(), provideHttpClientTesting(), { provide: LOCAL_STORAGE, useValue: storage }],
  });
  const http = TestBed.inject(HttpTestingController);
  const fixture = TestBed.createComponent(CollectionsComponent);
  fixture.autoDetectChanges();
  http.expectOne(`${API}/collections`).flush(Array.from({ length: COLLECTIONS }, (_, c) => collectionDto(c)));
  http.expectOne(`${API}/requests`).flush([]);
  http.expectOne(`${API}/environments`).flush([]);
  http.expectOne(`${API}/settings/global-variables`).flush('[]');
  await fixture.whenStable();
  const el = fixture.nativeElement as HTMLElement;
  const scroller = el.querySelector<HTMLElement>('.col-scroll')!;
  const names = (selector: string) => [...el.querySelectorAll(selector)].map((n) => n.textContent?.trim());
  const scrollTo = async (top: number) => {
    Object.defineProperty(scroller, 'scrollTop', { value: top, writable: true });
    scroller.dispatchEvent(new Event('scroll'));
    await fixture.whenStable();
  };
  const requestRow = (name: string) =>
    [...el.querySelectorAll<HTMLElement>('[data-testid="request-row"]')].find((r) => r.querySelector('.req-name')?.textContent === name);
  const group = (name: string) =>
    [...el.querySelectorAll<HTMLElement>('[data-testid="collection-group"]')].find(
      (g) => g.querySelector('.col-name')?.textContent === name,
    );
  return { http, fixture, el, names, scrollTo, requestRow, group };
}

describe('the sidebar of a large workspace', () => {
  afterEach(() => TestBed.inject(HttpTestingController).verify());

  it('draws a bounded number of rows, and scrolling brings a far one in, which opens and drags like any other', async () => {
    const { http, el, names, scrollTo, requestRow, group } = await largeWorkspace();
    const drawn = () => el.querySelectorAll('.col-row, .req-row').length;
    // 42,000 rows in the tree; a view not laid out yet draws a fixed number
    expect(drawn()).toBe(UNMEASURED_VIEW_ROWS + OVERSCAN_ROWS);
    expect(names('.col-name').slice(0, 2)).toEqual(['Collection 0', 'Collection 1']);
    expect(requestRow('req 1500-10')).toBeUndefined();
    const total = COLLECTIONS * (PER_COLLECTION + 1) * ROW_PX;
    const spacers = () => [...el.querySelectorAll<HTMLElement>('.rows-spacer')].map((s) => parseFloat(s.style.height));
    expect(spacers()).toEqual([0, total - drawn() * ROW_PX]);

    // Collection 1500's header is row 1500 × 21; its request 10 is 11 rows further down.
    await scrollTo((1500 * 21 + 11) * ROW_PX);
    expect(drawn()).toBe(UNMEASURED_VIEW_ROWS + 2 * OVERSCAN_ROWS);
    const far = requestRow('req 1500-10')!;
    expect(far).toBeDefined();
    expect(spacers()[0]).toBe((1500 * 21 + 11 - OVERSCAN_ROWS) * ROW_PX);
    expect(spacers()[0] + drawn() * ROW_PX + spacers()[1]).toBe(total);

    const opened: string[] = [];
    TestBed.inject(RequestLoader).request$.subscribe((r) => r && opened.push(r.id));
    far.click();
    expect(opened).toEqual(['r1500-10']);

    // Dragged onto another collection's row group in view: a stored move.
    far.dispatchEvent(dragEvent('dragstart'));
    const target = group('Collection 1501')!;
    target.dispatchEvent(dragEvent('dragover'));
    target.dispatchEvent(dragEvent('drop'));
    const move = http.expectOne(`${API}/requests/r1500-10`);
    expect([move.request.method, move.request.body]).toEqual(['PUT', { collectionId: 'c1501' }]);
    move.flush({ ...requestDto(1500, 10), collectionId: 'c1501' });
  });

  it('keeps the source of a drag in the page while it is scrolled away, out of sight, so its dragend still comes', async () => {
    const { fixture, el, scrollTo, requestRow } = await largeWorkspace();
    const source = requestRow('req 0-3')!;
    source.dispatchEvent(dragEvent('dragstart'));
    await scrollTo(1000 * 21 * ROW_PX);
    expect(source.isConnected).toBe(true);
    // its row group, out of view as a whole, with it
    expect([...el.querySelectorAll('.parked')]).toEqual([source.closest('.collection-folder'), source]);
    // a request drag shows the loose area over the filter until the drag ends
    expect(el.querySelector('.loose-overlay')).not.toBeNull();
    source.dispatchEvent(dragEvent('dragend'));
    await fixture.whenStable();
    expect(el.querySelector('.loose-overlay')).toBeNull();
    expect(source.isConnected).toBe(false);
  });
});
