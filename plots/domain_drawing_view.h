// The domain's review and error views drawn into the job's review drawing
// (the problem's status drawing): the DomainView of geometry/ over an
// FDrawing.
#pragma once

// Registers the view factory (DomainView::factory); once at start-up. A
// problem without a review drawing (the batch program) gets no view: the
// domain's pauses still happen.
void register_domain_drawing_view();
