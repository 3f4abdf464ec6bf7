// A list that draws only the rows in view: 100,000 rows cost what the forty
// on screen cost. Every row has the same height; a spacer gives the scroll
// area its full height, and the rows drawn are placed over it where they
// belong. `makeRow()` makes an empty row element, `drawRow(element, index)`
// fills one for the item at `index`.
'use strict';

class UnveqVirtualList {
    constructor(scroller, { rowHeight, makeRow, drawRow, overscan = 8 }) {
        this.scroller = scroller;
        this.spacer = scroller.querySelector('.spacer');
        this.rowHeight = rowHeight;
        this.makeRow = makeRow;
        this.drawRow = drawRow;
        this.overscan = overscan;
        this.count = 0;
        this.drawn = new Map(); // index -> element
        this.spare = [];
        this.pending = false;
        scroller.addEventListener('scroll', () => this.schedule());
        window.addEventListener('resize', () => this.schedule());
    }

    setCount(count) {
        this.count = count;
        this.spacer.style.height = count * this.rowHeight + 'px';
        this.redraw();
    }

    // Draws every row in view again (their items changed).
    redraw() {
        for (const [, element] of this.drawn)
            this.release(element);
        this.drawn.clear();
        this.draw();
    }

    schedule() {
        if (this.pending)
            return;
        this.pending = true;
        requestAnimationFrame(() => {
            this.pending = false;
            this.draw();
        });
    }

    release(element) {
        element.remove();
        this.spare.push(element);
    }

    draw() {
        const top = this.scroller.scrollTop;
        const height = this.scroller.clientHeight || 600;
        const first = Math.max(0, Math.floor(top / this.rowHeight) - this.overscan);
        const last = Math.min(this.count, Math.ceil((top + height) / this.rowHeight) + this.overscan);
        for (const [index, element] of this.drawn) {
            if (index < first || index >= last) {
                this.release(element);
                this.drawn.delete(index);
            }
        }
        for (let index = first; index < last; ++index) {
            if (this.drawn.has(index))
                continue;
            const element = this.spare.pop() || this.makeRow();
            element.style.top = index * this.rowHeight + 'px';
            this.drawRow(element, index);
            this.spacer.appendChild(element);
            this.drawn.set(index, element);
        }
    }

    // Scrolls so that the row at `index` is in view.
    reveal(index) {
        const top = index * this.rowHeight;
        if (top < this.scroller.scrollTop)
            this.scroller.scrollTop = top;
        else if (top + this.rowHeight > this.scroller.scrollTop + this.scroller.clientHeight)
            this.scroller.scrollTop = top + this.rowHeight - this.scroller.clientHeight;
        this.draw();
    }

    element(index) {
        return this.drawn.get(index) || null;
    }
}
