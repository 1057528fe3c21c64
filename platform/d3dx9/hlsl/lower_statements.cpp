/*
 * Runs a function body statement by statement and expands each call in place, with a Frame holding
 * the callee's variables, return value and returned flag. Before a variable is bound, the body is
 * searched for anything that may change it; an unchanged one can share its initial value's
 * registers, while a changed one needs its own. Results leave a call through the frame's return
 * value and through copies of its out and inout parameters.
 */
#include "platform/d3dx9/hlsl/lowering.h"

namespace hlsl::lowering {
namespace {

// Strips member accesses down to the variable beneath, so writing s.pos.x counts as changing s.
// Other expressions have no root and give null.
const Variable* RootVariable(const Expr& e) {
    if (e.kind == Expr::Kind::Name) return e.variable;
    if (e.kind == Expr::Kind::Member) return RootVariable(*e.operands[0]);
    return nullptr;
}

void CollectAssigned(const Expr& e, std::unordered_set<const Variable*>& assigned) {
    if (e.kind == Expr::Kind::Assign) {
        if (const Variable* root = RootVariable(*e.operands[0])) assigned.insert(root);
    }
    if (e.kind == Expr::Kind::Call && e.function) {
        for (size_t i = 0; i < e.operands.size() && i < e.function->parameters.size(); ++i) {
            // Out and inout arguments are written back after the call, so they count as assigned.
            // The callee's body needs no walk here, as assignments in it reach only its own frame.
            if (e.function->parameters[i]->direction == ParamDirection::In) continue;
            if (const Variable* root = RootVariable(*e.operands[i])) assigned.insert(root);
        }
    }
    for (const auto& o : e.operands) CollectAssigned(*o, assigned);
}

// Every variable that some statement in `s` may change: such variables need registers of
// their own. Gathered in one walk, so a body's many declarations cost no walk each.
void CollectAssigned(const Stmt& s, std::unordered_set<const Variable*>& assigned) {
    if (s.expr) CollectAssigned(*s.expr, assigned);
    for (const auto& v : s.variables) {
        if (v->initializer) CollectAssigned(*v->initializer, assigned);
    }
    for (const auto& c : s.body) CollectAssigned(*c, assigned);
}

}  // namespace

Value Lowering::Inline(const Expr& call) {
    const FunctionDecl& f = *call.function;
    // Each active call holds a frame, so this limit also ends recursion, which would otherwise
    // expand without end.
    if (static_cast<int>(frames_.size()) >= kMaxInlineDepth) {
        Fail(call.location, "calls nested deeper than " + std::to_string(kMaxInlineDepth));
    }
    auto frame = std::make_unique<Frame>();
    frame->function = &f;
    // Arguments are evaluated while the caller's frame is still the innermost; the new frame is
    // pushed only once all of them are bound.
    std::vector<Value> bound;
    for (size_t i = 0; i < f.parameters.size(); ++i) {
        const Variable& p = *f.parameters[i];
        const Expr& a = *call.operands[i];
        if (p.direction == ParamDirection::In) {
            Value v = Convert(Eval(a), p.type, a.location);
            // An unchanged parameter uses the argument's value directly. A changed one is copied
            // first, or writes to it could land in the caller's register.
            if (AssignedIn(*f.body, &p)) {
                Value storage = NewStorage(p.type, a.location);
                Store(storage, v, a.location);
                v = storage;
            }
            bound.push_back(v);
        } else {
            // Out and inout parameters start in fresh storage, holding zero for out and the
            // argument's value for inout.
            Value storage = NewStorage(p.type, a.location);
            Store(storage,
                  p.direction == ParamDirection::InOut ? Eval(a) : Zero(p.type, a.location),
                  a.location);
            bound.push_back(storage);
        }
    }
    for (size_t i = 0; i < f.parameters.size(); ++i)
        frame->variables[f.parameters[i].get()] = bound[i];
    frames_.push_back(std::move(frame));
    ExecBlock(*f.body);
    // The callee's frame is popped before copying back, so that ResolveLValue finds the caller's
    // variables, but kept alive because its parameters are still read. Copies run in parameter
    // order, so the last one wins when two name the same target.
    std::unique_ptr<Frame> done = std::move(frames_.back());
    frames_.pop_back();
    for (size_t i = 0; i < f.parameters.size(); ++i) {
        if (f.parameters[i]->direction == ParamDirection::In) continue;
        AssignTo(ResolveLValue(*call.operands[i]), done->variables[f.parameters[i].get()],
                 call.location);
    }
    if (done->returnValue) return *done->returnValue;
    Value v;
    v.type = Type::Void();
    return v;
}

bool Lowering::AssignedIn(const Stmt& body, const Variable* var) {
    // The first query for a body walks it whole and keeps the set; later queries, including those
    // from repeated calls to the function, are lookups.
    auto [it, fresh] = assignedIn_.try_emplace(&body);
    if (fresh) CollectAssigned(body, it->second);
    return it->second.count(var) != 0;
}

// Zero of any type; a structure's is built once and shared by every variable left
// uninitialised.
Value Lowering::Zero(const Type& type, SourceLocation where) {
    const Value zero = Literal(Type::Scalar(), {0, 0, 0, 0});
    if (type.base != BaseType::Struct) return Convert(zero, type, where);
    auto [it, fresh] = zeros_.try_emplace(type.structDecl);
    if (fresh) it->second = Convert(zero, type, where);
    return it->second;
}

void Lowering::ExecBlock(const Stmt& block) {
    for (const auto& s : block.body) {
        // The flag belongs to the frame, so a return inside a nested block also stops the
        // enclosing ones. No statement kind handled here branches, so whatever follows a return is
        // simply not lowered.
        if (frames_.back()->returned) return;
        Exec(*s);
    }
}

void Lowering::Exec(const Stmt& s) {
    switch (s.kind) {
        case Stmt::Kind::Block:
            ExecBlock(s);
            return;
        case Stmt::Kind::Declaration:
            for (const auto& v : s.variables) {
                Value initial = v->initializer ? Convert(Eval(*v->initializer), v->type,
                                                         v->initializer->location)
                                               : Zero(v->type, v->location);
                if (v->type.isMatrix)
                    Fail(v->location, "matrix variables are not supported; use a global matrix");
                // Whether the variable may change is judged over the whole function body, not just
                // this block.
                Bind(*v, initial, AssignedIn(*frames_.back()->function->body, v.get()),
                     v->location);
            }
            return;
        case Stmt::Kind::Expression:
            // The value is dropped; what matters is the instructions emitted on the way.
            Eval(*s.expr);
            return;
        case Stmt::Kind::Return: {
            // This reference survives calls inlined by the return expression, since frames_ holds
            // pointers and its growth does not move the frames.
            Frame& frame = *frames_.back();
            if (s.expr) {
                Value v = Convert(Eval(*s.expr), frame.function->returnType, s.expr->location);
                frames_.back()->returnValue = v;
            }
            frames_.back()->returned = true;
            return;
        }
        case Stmt::Kind::Empty:
            return;
    }
}

}  // namespace hlsl::lowering
